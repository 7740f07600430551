#include "core/dispatcher.h"

#include <iostream>

#include "common/log.h"
#include "controller/actions.h"
#include "core/channel.h"
#include "host/window_host.h"

namespace korvane {

namespace json = boost::json;

void invokeActionMethod(const std::optional<json::object>& receiveData) {
  const json::value* method = receiveData ? receiveData->if_contains("invokeMethod") : nullptr;
  if (method == nullptr || !method->is_string()) {
    Error("action: ", "消息被丢弃: [%w]", "no string \"invokeMethod\"");
    return;
  }
  static const json::object kEmpty;
  const json::value* given = receiveData->if_contains("value");
  const json::object& value = given != nullptr && given->is_object() ? given->get_object() : kEmpty;

  Action action;
  const std::string_view name = method->get_string();
  if (name == "initWebSocket") {
    BroadcastAllWebsocketClient(action.InitWebSocket());
  } else if (name == "clearConfig") {
    Envelope answer = action.ClearConfig();
    if (const auto window = mainWindow()) {
      const std::string error = window->runScript("window.location.reload()");
      if (!error.empty()) std::cout << error << std::endl;
    }
    BroadcastAllWebsocketClient(answer);
  } else if (name == "heartCheck") {
    BroadcastAllWebsocketClient(action.HeartCheck(value));
  } else if (name == "initConfig") {
    BroadcastAllWebsocketClient(action.InitConfig(value));
  } else if (name == "forwardData") {
    action.ForwardData(value);
  } else if (name == "openConfigDir") {
    action.OpenConfigDir();
  } else if (name == "targetDevTool") {
    action.TargetDevTool();
  }
}

}  // namespace korvane
