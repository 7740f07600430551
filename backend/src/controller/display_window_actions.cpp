/*
 * Answers what this PC can offer for displays and opens or closes a display window for a room.
 * Each action follows one path: check the members, get the window host where one is needed, do the
 * work, then end in success or refusal. The host is fetched anew for each request, so a PC without
 * a desktop window gets a "noWindow" refusal rather than a failure. Answers about windows list the
 * open rooms as they stand after the action.
 */
#include "controller/display_window_actions.h"

#include <boost/json/array.hpp>
#include <memory>
#include <string>

#include "common/log.h"
#include "common/window_handle.h"
#include "controller/answer.h"
#include "controller/room_settings.h"
#include "display/display_server.h"
#include "utils/udp_rules.h"

namespace korvane {

namespace json = boost::json;

namespace {

// Screen names are the system's (Qt's output names, Windows' device names): short.
constexpr size_t kScreenLimit = 128;
// Wider than a room id, as this is a title for people; like the other limits it counts bytes.
constexpr size_t kNameLimit = 200;

const char* const kNoWindow = "noWindow";
const char* const kNotOpened = "notOpened";

// False for a missing member, true for an empty string: "screen" must be present but may be "",
// while an optional member has to be tested for null first.
bool isText(const json::value* v, size_t most) {
  return v != nullptr && v->is_string() && v->get_string().size() <= most;
}

json::array roomList(const std::vector<std::string>& rooms) {
  json::array list;
  for (const std::string& room : rooms) list.emplace_back(room);
  return list;
}

// Takes result by value, so the caller's members are extended with "success" and the echoed
// "request" without a second object.
Answer success(const char* method, json::object result, const json::object& value) {
  result["success"] = true;
  echoRequest(result, value);
  return answer(method, std::move(result));
}

// The window host, or the refusal that there is none.
std::shared_ptr<DisplayWindows> windowsOr(Status& refused) {
  std::shared_ptr<DisplayWindows> windows = displayWindows();
  // refused is written only when there is no host; callers test the pointer, not the status.
  if (!windows) refused = Status::failure(kNoWindow, "this PC shows no desktop window");
  return windows;
}

}  // namespace

// The addresses come in as an argument, so the result depends on nothing but its input. A list
// without a usable address is still a success, with "interfaces" empty.
Answer readInterfaces(const std::vector<platform::InterfaceAddress>& listed, const json::object& value) {
  constexpr const char* kMethod = "readInterfaces";
  if (Status checked = checkMembers(value, {"request"}); !checked.ok()) return refusal(kMethod, checked, value);
  json::array interfaces;
  for (const platform::InterfaceAddress& a : listed) {
    if (a.family != platform::InterfaceAddress::Family::ipv4 || a.address[0] == 127) continue;
    interfaces.emplace_back(json::object{
        {"address", ipv4Text(a.address)}, {"name", a.interfaceName}, {"prefixLength", a.prefixLength}});
  }
  return success(kMethod, {{"interfaces", std::move(interfaces)}}, value);
}

Answer readScreens(const json::object& value) {
  constexpr const char* kMethod = "readScreens";
  if (Status checked = checkMembers(value, {"request"}); !checked.ok()) return refusal(kMethod, checked, value);
  Status refused;
  const std::shared_ptr<DisplayWindows> windows = windowsOr(refused);
  if (!windows) return refusal(kMethod, refused, value);
  json::array screens;
  // x and y go out with the size because two screens may be equally large; the position tells them
  // apart.
  for (const ScreenArea& s : windows->screens()) {
    screens.emplace_back(json::object{{"height", s.height}, {"name", s.name}, {"primary", s.primary},
                                      {"width", s.width}, {"x", s.x}, {"y", s.y}});
  }
  return success(kMethod, {{"open", roomList(windows->openRooms())}, {"screens", std::move(screens)}}, value);
}

Answer openDisplayWindow(DisplayServer& display, const json::object& value) {
  constexpr const char* kMethod = "openDisplayWindow";
  if (Status checked = checkMembers(value, {"room", "screen", "name", "request"}); !checked.ok())
    return refusal(kMethod, checked, value);
  const json::value* room = value.if_contains("room");
  const json::value* screen = value.if_contains("screen");
  const json::value* name = value.if_contains("name");
  // The type test must come before get_string, which may only be used on a string.
  if (room == nullptr || !room->is_string() || !isId(room->get_string()))
    return refusal(kMethod, invalid("\"room\" is not text of 1 to 64 bytes"), value);
  if (!isText(screen, kScreenLimit)) return refusal(kMethod, invalid("\"screen\" is not text of at most 128 bytes"), value);
  // A missing name is allowed and a name of the wrong type is not, hence the separate null test.
  if (name != nullptr && !isText(name, kNameLimit))
    return refusal(kMethod, invalid("\"name\" is not text of at most 200 bytes"), value);
  Status refused;
  // Asked for before the key, so that a PC which cannot show a window does not have a key made for
  // the room.
  const std::shared_ptr<DisplayWindows> windows = windowsOr(refused);
  if (!windows) return refusal(kMethod, refused, value);

  const std::string id(room->get_string());
  const Result<std::string> key = display.keys().keyOf(id);
  if (!key.ok()) {
    Error("display: ", "显示密钥未保存: [%w]", key.status());
    return refusal(kMethod, Status::failure("notStored", key.status().text()), value);
  }
  // Through loopback, always there: the window shows on this PC whatever the shop network does.
  const std::string url = "http://" + display.loopbackHost() + "/display.html?key=" + key.value();
  // An empty name counts as none: with room "7" and name "", the title is "7".
  const std::string shown(name != nullptr && !name->get_string().empty() ? name->get_string() : room->get_string());
  // opened.screen is the host's report of where the window went. The answer passes on that, not
  // the requested name, so the console sees when another screen was used.
  const DisplayWindows::Opened opened = windows->open(id, url, shown, std::string(screen->get_string()));
  if (!opened.error.empty()) {
    Error("display: ", "显示窗口未打开: [%w]", opened.error);
    return refusal(kMethod, Status::failure(kNotOpened, opened.error), value);
  }
  return success(kMethod, {{"open", roomList(windows->openRooms())}, {"room", id}, {"screen", opened.screen}}, value);
}

Answer closeDisplayWindow(const json::object& value) {
  constexpr const char* kMethod = "closeDisplayWindow";
  if (Status checked = checkMembers(value, {"room", "request"}); !checked.ok()) return refusal(kMethod, checked, value);
  const json::value* room = value.if_contains("room");
  if (room == nullptr || !room->is_string() || !isId(room->get_string()))
    return refusal(kMethod, invalid("\"room\" is not text of 1 to 64 bytes"), value);
  Status refused;
  const std::shared_ptr<DisplayWindows> windows = windowsOr(refused);
  if (!windows) return refusal(kMethod, refused, value);
  const std::string id(room->get_string());
  // The host reports failure as text, empty when it succeeded. The refusal uses the same
  // "notOpened" word as a failed open, with the host's text as its message.
  if (const std::string error = windows->close(id); !error.empty())
    return refusal(kMethod, Status::failure(kNotOpened, error), value);
  return success(kMethod, {{"open", roomList(windows->openRooms())}, {"room", id}}, value);
}

}  // namespace korvane
