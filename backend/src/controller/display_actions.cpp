#include "controller/display_actions.h"

#include <boost/json/array.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "controller/journal.h"
#include "display/display_server.h"

namespace korvane {

namespace json = boost::json;

namespace {

constexpr size_t kMostRooms = 256;

// A room is a theme's group id as text, as the journal's events name it; the whole shop ("")
// has no display.
bool isRoom(const json::value& v) {
  return v.is_string() && !v.get_string().empty() && v.get_string().size() <= kJournalThemeLimit;
}

Status checkValue(const json::object& value, std::string_view list) {
  for (const auto& member : value) {
    if (member.key() != list && member.key() != "request") {
      return Status::failure(kJournalInvalid, "unknown member \"" + std::string(member.key()) + "\"");
    }
  }
  const json::value* request = value.if_contains("request");
  if (request != nullptr && (!request->is_string() || request->get_string().size() > kJournalThemeLimit)) {
    return Status::failure(kJournalInvalid, "\"request\" is not text of at most 64 bytes");
  }
  return {};
}

Envelope answer(const char* method, json::object result, const json::object& value) {
  if (const json::value* request = value.if_contains("request")) result["request"] = *request;
  return json::object{{"invokeMethod", method}, {"value", std::move(result)}};
}

Envelope refusal(const char* method, const Status& why, const json::object& value) {
  return answer(method, {{"error", why.step()}, {"message", why.reason()}, {"success", false}}, value);
}

json::object displayOf(const DisplayServer& display, const std::string& room, const std::string& key) {
  return {{"address", "http://" + display.displayHost() + "/display.html?key=" + key}, {"key", key}, {"room", room}};
}

// The rooms' displays with their keys, each made when missing.
Envelope displaysAnswer(const char* method, DisplayServer& display, const std::vector<std::string>& rooms,
                        bool renew, const json::object& value) {
  json::array displays;
  for (const std::string& room : rooms) {
    Result<std::string> key = renew ? display.keys().renew(room) : display.keys().keyOf(room);
    if (!key.ok()) {
      Error("display: ", "显示密钥未保存: [%w]", key.status());
      return refusal(method, Status::failure(kJournalNotStored, key.status().text()), value);
    }
    if (renew) display.keyRenewed(room);
    displays.emplace_back(displayOf(display, room, key.value()));
  }
  return answer(method, {{"displays", std::move(displays)}, {"success", true}}, value);
}

}  // namespace

void connectDisplays(DisplayServer& display, Journal& journal) {
  // Read once, page by page, so that no display connection ever rescans the day.
  double from = 0;
  for (;;) {
    const Envelope page = journal.read(json::object{{"from", from}});
    const json::value* value = page ? page->if_contains("value") : nullptr;
    const json::object* answer = value != nullptr && value->is_object() ? &value->get_object() : nullptr;
    if (answer == nullptr || !answer->contains("events")) {
      Error("display: ", "今天的日志未读取: [%w]", answer != nullptr && answer->contains("message")
                                                       ? std::string(answer->at("message").get_string())
                                                       : std::string("no answer"));
      break;
    }
    for (const json::value& event : answer->at("events").get_array()) {
      if (event.is_object()) display.seed(event.get_object());
    }
    const json::value* next = answer->if_contains("next");
    const json::value* more = answer->if_contains("more");
    if (next == nullptr || !next->is_number() || more == nullptr || !more->is_bool() || !more->get_bool()) break;
    from = next->to_number<double>();
  }
  journal.setObserver([&display](const json::object& event) { display.stored(event); });
}

Envelope readDisplayKeys(DisplayServer& display, const json::object& value) {
  constexpr const char* kMethod = "readDisplayKeys";
  if (Status checked = checkValue(value, "rooms"); !checked.ok()) return refusal(kMethod, checked, value);
  const json::value* rooms = value.if_contains("rooms");
  if (rooms == nullptr || !rooms->is_array() || rooms->get_array().size() > kMostRooms) {
    return refusal(kMethod, Status::failure(kJournalInvalid, "\"rooms\" is not a list of at most 256 rooms"), value);
  }
  std::vector<std::string> names;
  for (const json::value& room : rooms->get_array()) {
    if (!isRoom(room)) {
      return refusal(kMethod, Status::failure(kJournalInvalid, "a room is not text of 1 to 64 bytes"), value);
    }
    names.emplace_back(room.get_string());
  }
  return displaysAnswer(kMethod, display, names, false, value);
}

Envelope renewDisplayKey(DisplayServer& display, const json::object& value) {
  constexpr const char* kMethod = "renewDisplayKey";
  if (Status checked = checkValue(value, "room"); !checked.ok()) return refusal(kMethod, checked, value);
  const json::value* room = value.if_contains("room");
  if (room == nullptr || !isRoom(*room)) {
    return refusal(kMethod, Status::failure(kJournalInvalid, "\"room\" is not text of 1 to 64 bytes"), value);
  }
  return displaysAnswer(kMethod, display, {std::string(room->get_string())}, true, value);
}

}  // namespace korvane
