/*
 * Maps the method name in an inbound envelope to the action that handles it, and tells the channel
 * which names may block. Both functions compare plain strings, so a new action needs its name in
 * the first and, if it can block, in the second.
 */
#include "core/dispatcher.h"

#include <iostream>

#include "common/log.h"
#include "controller/journal.h"
#include "host/window_host.h"

namespace korvane {

namespace json = boost::json;

namespace {

// The view points into receiveData and must not outlive it; a missing or non-text name gives an
// empty view.
std::string_view methodOf(const Envelope& receiveData) {
  const json::value* method = receiveData ? receiveData->if_contains("invokeMethod") : nullptr;
  return method != nullptr && method->is_string() ? std::string_view(method->get_string()) : std::string_view();
}

}  // namespace

Envelope invokeActionMethod(Action& action, const Envelope& receiveData) {
  const json::value* method = receiveData ? receiveData->if_contains("invokeMethod") : nullptr;
  if (method == nullptr || !method->is_string()) {
    Error("action: ", "消息被丢弃: [%w]", "no string \"invokeMethod\"");
    return std::nullopt;
  }
  // Static, because value below is a reference that needs an object to bind to when the envelope
  // carries none.
  static const json::object kEmpty;
  const json::value* given = receiveData->if_contains("value");
  const json::object& value = given != nullptr && given->is_object() ? given->get_object() : kEmpty;

  const std::string_view name = method->get_string();
  if (name == "initWebSocket") return action.InitWebSocket();
  if (name == "clearConfig") {
    Envelope answer = action.ClearConfig();
    // The reload request goes out before the answer is queued.
    if (const auto window = mainWindow()) {
      const std::string error = window->runScript("window.location.reload()");
      // A failed reload is only printed; the console still gets its answer.
      if (!error.empty()) std::cout << error << std::endl;
    }
    return answer;
  }
  if (name == "heartCheck") return action.HeartCheck(value);
  if (name == "initConfig") return action.InitConfig(value);
  if (name == "appendJournal") return journal().append(value);
  if (name == "readJournal") return journal().read(value);
  if (name == "forwardData") {
    action.ForwardData(value);
  } else if (name == "openConfigDir") {
    action.OpenConfigDir();
  } else if (name == "targetDevTool") {
    action.TargetDevTool();
  }
  // The three actions above have no answer, and an unknown name ends here too, without a log line.
  return std::nullopt;
}

// A name not listed runs on the calling thread: heartCheck, forwardData and any unknown one.
bool actionBlocks(const Envelope& receiveData) {
  const std::string_view name = methodOf(receiveData);
  return name == "initWebSocket" || name == "clearConfig" || name == "initConfig" || name == "openConfigDir" ||
         name == "targetDevTool" || name == "appendJournal" || name == "readJournal";
}

}  // namespace korvane
