/*
 * Connects the displays to the journal and the room settings, and answers the console's requests
 * for display keys. At start each connect function passes on what is already stored, then
 * registers a callback for what comes later. The key actions check the whole request before they
 * touch a key, and both end in displaysAnswer. Keys appear in the answer's bytes but not in the
 * summary written for the log.
 */
#include "controller/display_actions.h"

#include <boost/json/array.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "controller/answer.h"
#include "controller/journal.h"
#include "controller/room_settings_store.h"
#include "display/display_server.h"

namespace korvane {

namespace json = boost::json;

namespace {

// Bounds the work of one request, since each room listed may need a key made and stored.
constexpr size_t kMostRooms = 256;

// A room is a theme's group id as text, as the journal's events and the room settings name it.
bool isRoom(const json::value& v) {
  return v.is_string() && isId(v.get_string());
}

// What the displays show of a shop's settings, and where the shop network listener goes.
void showSettings(DisplayServer& display, const ShopSettings& shop) {
  // Only the fields a display needs are copied; the rest of the shop's settings stays behind.
  std::map<std::string, DisplaySettings> rooms;
  for (const auto& [room, settings] : shop.rooms) {
    rooms.emplace(room, DisplaySettings{settings.language, settings.showHintCount, settings.gameLength});
  }
  display.settingsSaved(shop.shopName, std::move(rooms));
  // Left empty both when the network is disabled and when no address is chosen. bindNetwork is
  // called in either case, so a save that turns the network off reaches the listener too.
  std::optional<std::string> address;
  if (shop.displayNetwork.enabled && shop.displayNetwork.address.empty()) {
    // Never every address at once: the operator picks one.
    Error("display: ", "显示网络未开启: [%w]", "no address chosen");
  } else if (shop.displayNetwork.enabled) {
    address = shop.displayNetwork.address;
  }
  if (const Status bound = display.bindNetwork(address); !bound.ok())
    Error("display: ", "显示网络未开启: [%w]", bound);
}

// Uses the display host, since this address is meant for screens elsewhere on the network;
// openDisplayWindow builds its own from the loopback host.
json::object displayOf(const DisplayServer& display, const std::string& room, const std::string& key) {
  return {{"address", "http://" + display.displayHost() + "/display.html?key=" + key},
          {"key", key},
          {"room", room}};
}

// The rooms' displays with their keys, each made when missing.
Answer displaysAnswer(const char* method, DisplayServer& display, const std::vector<std::string>& rooms,
                        bool renew, const json::object& value) {
  json::array displays;
  // Answers keep the order of rooms, and a room listed twice appears twice. An empty list gives an
  // empty "displays" and success.
  for (const std::string& room : rooms) {
    Result<std::string> key = renew ? display.keys().renew(room) : display.keys().keyOf(room);
    // One failure refuses the whole request, with no partial list. Keys already made for earlier
    // rooms are kept, so asking again continues from them.
    if (!key.ok()) {
      Error("display: ", "显示密钥未保存: [%w]", key.status());
      return refusal(method, Status::failure(kJournalNotStored, key.status().text()), value);
    }
    // Told only after the new key was obtained: a failed renewal must not cut off displays whose
    // key still stands.
    if (renew) display.keyRenewed(room);
    displays.emplace_back(displayOf(display, room, key.value()));
  }
  json::object result{{"displays", std::move(displays)}, {"success", true}};
  echoRequest(result, value);
  // Encoded here rather than returned as an envelope, so that the answer can carry a summary of
  // its own for the log.
  std::string bytes = encodeJson(*answer(method, std::move(result)));
  std::string summary = std::string(method) + " answer of " + std::to_string(bytes.size()) + " bytes (display keys left out)";
  return Outbound{std::move(bytes), std::move(summary)};
}

}  // namespace

void connectDisplays(DisplayServer& display, Journal& journal) {
  // Read once, page by page, so that no display connection ever rescans the day.
  double from = 0;
  for (;;) {
    // The journal is asked through its ordinary read action, so its answer is decoded and tested
    // like a console's would be.
    const Result<json::value> page = decodeJson(journal.read(json::object{{"from", from}}).bytes);
    const json::value* value = page.ok() && page.value().is_object() ? page.value().get_object().if_contains("value") : nullptr;
    const json::object* answer = value != nullptr && value->is_object() ? &value->get_object() : nullptr;
    // A refusal has no "events". Reading stops there, but the events seeded so far stay and the
    // observer below is still set.
    if (answer == nullptr || !answer->contains("events")) {
      Error("display: ", "今天的日志未读取: [%w]",
            answer != nullptr && answer->contains("message") ? std::string(answer->at("message").get_string())
                                                             : std::string("no answer"));
      break;
    }
    for (const json::value& event : answer->at("events").get_array()) {
      if (event.is_object()) display.seed(event.get_object());
    }
    const json::value* next = answer->if_contains("next");
    const json::value* more = answer->if_contains("more");
    // A page says "more" only after its "next" has moved past at least one line, so this loop
    // cannot stay on one offset.
    if (next == nullptr || !next->is_number() || more == nullptr || !more->is_bool() || !more->get_bool())
      break;
    from = next->to_number<double>();
  }
  // The lambda keeps a reference, so display must outlive the journal's use of it. append calls it
  // while holding the journal's lock: it should return quickly and must not append.
  journal.setObserver([&display](const json::object& event) { display.stored(event); });
}

void followRoomSettings(DisplayServer& display, RoomSettingsStore& store) {
  // A shop with nothing stored shows nothing until its first save. As above, display must outlive
  // the callback.
  if (const std::optional<ShopSettings> shop = store.shop(store.currentShop())) showSettings(display, *shop);
  store.observe([&display](const std::string&, const ShopSettings& shop) { showSettings(display, shop); });
}

Answer readDisplayKeys(DisplayServer& display, const json::object& value) {
  constexpr const char* kMethod = "readDisplayKeys";
  if (Status checked = checkMembers(value, {"rooms", "request"}); !checked.ok())
    return refusal(kMethod, checked, value);
  const json::value* rooms = value.if_contains("rooms");
  if (rooms == nullptr || !rooms->is_array() || rooms->get_array().size() > kMostRooms) {
    return refusal(kMethod, invalid("\"rooms\" is not a list of at most 256 rooms"), value);
  }
  // Names are gathered and tested before the first key is asked for, so one bad room in the list
  // leaves no keys made.
  std::vector<std::string> names;
  for (const json::value& room : rooms->get_array()) {
    if (!isRoom(room)) {
      return refusal(kMethod, invalid("a room is not text of 1 to 64 bytes"), value);
    }
    names.emplace_back(room.get_string());
  }
  return displaysAnswer(kMethod, display, names, false, value);
}

Answer renewDisplayKey(DisplayServer& display, const json::object& value) {
  constexpr const char* kMethod = "renewDisplayKey";
  if (Status checked = checkMembers(value, {"room", "request"}); !checked.ok())
    return refusal(kMethod, checked, value);
  const json::value* room = value.if_contains("room");
  if (room == nullptr || !isRoom(*room)) {
    return refusal(kMethod, invalid("\"room\" is not text of 1 to 64 bytes"), value);
  }
  return displaysAnswer(kMethod, display, {std::string(room->get_string())}, true, value);
}

}  // namespace korvane
