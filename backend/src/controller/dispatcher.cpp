#include "controller/dispatcher.h"

#include <iostream>
#include <string_view>

#include "common/log.h"
#include "common/window_handle.h"
#include "controller/display_actions.h"
#include "controller/display_window_actions.h"
#include "controller/journal.h"
#include "controller/room_settings_store.h"
#include "utils/udp.h"

namespace korvane {

namespace json = boost::json;

namespace {

// One action a console can ask for: its "invokeMethod", whether it may block its caller, and
// what it does with the envelope's "value" (its answer, or none).
struct ActionEntry {
  std::string_view name;
  bool blocks;
  Answer (*run)(Action& action, const json::object& value);
};

// Every action, once, in the order names are compared. Those that block touch files, the window
// or child processes; the device actions only send datagrams.
constexpr ActionEntry kActions[] = {
    {"initWebSocket", true, [](Action& action, const json::object&) -> Answer { return action.InitWebSocket(); }},
    {"clearConfig", true,
     [](Action& action, const json::object&) -> Answer {
       Envelope answer = action.ClearConfig();
       // The reload request goes out before the answer is queued.
       if (const auto window = mainWindow()) {
         const std::string error = window->runScript("window.location.reload()");
         if (!error.empty()) std::cout << error << std::endl;
       }
       return answer;
     }},
    {"heartCheck", false, [](Action& action, const json::object& value) -> Answer { return action.HeartCheck(value); }},
    {"initConfig", true, [](Action& action, const json::object& value) -> Answer { return action.InitConfig(value); }},
    {"forwardData", false,
     [](Action& action, const json::object& value) -> Answer {
       action.ForwardData(value);
       return {};
     }},
    {"openConfigDir", true,
     [](Action& action, const json::object&) -> Answer {
       action.OpenConfigDir();
       return {};
     }},
    {"targetDevTool", true,
     [](Action& action, const json::object&) -> Answer {
       action.TargetDevTool();
       return {};
     }},
    // The journal reads and writes the disk: on a worker, like the configuration store.
    {"appendJournal", true, [](Action&, const json::object& value) -> Answer { return journal().append(value); }},
    {"readJournal", true, [](Action&, const json::object& value) -> Answer { return journal().read(value); }},
    {"readRoomSettings", true, [](Action&, const json::object& value) -> Answer { return roomSettings().read(value); }},
    {"saveRoomSettings", true, [](Action&, const json::object& value) -> Answer { return roomSettings().save(value); }},
    // The display keys' file.
    {"readDisplayKeys", true,
     [](Action& action, const json::object& value) -> Answer {
       return action.display != nullptr ? readDisplayKeys(*action.display, value) : Answer{};
     }},
    {"renewDisplayKey", true,
     [](Action& action, const json::object& value) -> Answer {
       return action.display != nullptr ? renewDisplayKey(*action.display, value) : Answer{};
     }},
    // What this PC offers the displays: its addresses, its screens, a window per room.
    {"readInterfaces", true, [](Action&, const json::object& value) -> Answer { return readInterfaces(listInterfaceAddresses(), value); }},
    {"readScreens", true, [](Action&, const json::object& value) -> Answer { return readScreens(value); }},
    {"openDisplayWindow", true,
     [](Action& action, const json::object& value) -> Answer {
       return action.display != nullptr ? openDisplayWindow(*action.display, value) : Answer{};
     }},
    {"closeDisplayWindow", true, [](Action&, const json::object& value) -> Answer { return closeDisplayWindow(value); }},
};

const json::string* methodOf(const Envelope& receiveData) {
  const json::value* method = receiveData ? receiveData->if_contains("invokeMethod") : nullptr;
  return method != nullptr && method->is_string() ? &method->get_string() : nullptr;
}

const ActionEntry* entryOf(std::string_view name) {
  for (const ActionEntry& entry : kActions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

Answer invokeActionMethod(Action& action, const Envelope& receiveData) {
  const json::string* method = methodOf(receiveData);
  if (method == nullptr) {
    Error("action: ", "消息被丢弃: [%w]", "no string \"invokeMethod\"");
    return {};
  }
  // Any other name: nothing happens and nothing is logged.
  const ActionEntry* entry = entryOf(*method);
  if (entry == nullptr) return {};
  static const json::object kEmpty;
  const json::value* given = receiveData->if_contains("value");
  return entry->run(action, given != nullptr && given->is_object() ? given->get_object() : kEmpty);
}

bool actionBlocks(const Envelope& receiveData) {
  const json::string* method = methodOf(receiveData);
  const ActionEntry* entry = method != nullptr ? entryOf(*method) : nullptr;
  return entry != nullptr && entry->blocks;
}

}  // namespace korvane
