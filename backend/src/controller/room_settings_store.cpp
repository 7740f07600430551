/*
 * Keeps the settings of each shop in memory and in one JSON file, and answers the console's
 * requests to read and save them. A request is checked first, then the maps change under mutex_,
 * and observers are told once that lock is released. A save writes the file before it touches the
 * held state, so a failed write leaves both as they were. The display getters give copies taken
 * under the same lock.
 */
#include "controller/room_settings_store.h"

#include "common/log.h"
#include "common/paths.h"
#include "controller/answer.h"
#include "controller/journal.h"
#include "controller/store_modes.h"
#include "platform/files.h"

namespace korvane {

namespace json = boost::json;

namespace {

// save passes the id and the changed copy it is about to adopt, not the members, which still hold
// the old state at that point.
json::object documentOf(const std::string& current, const std::map<std::string, ShopSettings>& shops) {
  json::object stored;
  for (const auto& [id, shop] : shops) stored[id] = toJson(shop);
  return json::object{{"current", current}, {"shops", std::move(stored)}};
}

// The file's text as settings: the current shop and every shop's record.
Status readDocument(std::string_view text, std::string& current, std::map<std::string, ShopSettings>& shops) {
  // The output arguments fill up as the text is read, so after a failure they may hold a part of
  // it; load passes locals for that reason.
  Result<json::value> decoded = decodeJson(text);
  if (!decoded.ok()) return decoded.status();
  if (!decoded.value().is_object()) return invalid("not an object");
  const json::object& document = decoded.value().get_object();
  if (Status members = checkMembers(document, {"current", "shops"}); !members.ok()) return members;
  const json::value* given = document.if_contains("current");
  // The id is not compared with the stored shops; displayNetwork falls back to the defaults when
  // it has no record.
  if (given == nullptr || !given->is_string()) return invalid("\"current\" is not text");
  const json::value* stored = document.if_contains("shops");
  if (stored == nullptr || !stored->is_object()) return invalid("\"shops\" is not an object");
  for (const auto& [id, record] : stored->get_object()) {
    if (!isId(id)) return invalid("a shop id is not text of 1 to 64 bytes");
    auto shop = shopSettingsOf(record);
    // One bad record refuses the whole document, not just its own shop.
    if (!shop.ok()) return shop.status();
    shops[std::string(id)] = std::move(shop).value();
  }
  current = given->get_string();
  return {};
}

// The asker's "shop", checked.
Result<std::string> shopOf(const json::object& value) {
  const json::value* shop = value.if_contains("shop");
  if (shop == nullptr) return invalid("\"shop\" is missing");
  if (Status id = checkId(*shop, "shop"); !id.ok()) return id;
  return std::string(shop->get_string());
}

}  // namespace

RoomSettingsStore::RoomSettingsStore(std::string path) : path_(std::move(path)) {
  load();
}

void RoomSettingsStore::load() {
  std::lock_guard lock(mutex_);
  // Cleared before the first early return, so every failure below leaves the store empty instead
  // of holding what an earlier load read.
  current_.clear();
  shops_.clear();
  if (!platform::pathStatus(path_).ok()) return;  // nothing saved yet
  Result<std::string> text = platform::readWholeFile(path_);
  // Without any text there is nothing to keep aside, so this case is only logged.
  if (!text.ok()) {
    Error("settings: ", "room settings not read: [%w]", text.status());
    return;
  }
  std::string current;
  std::map<std::string, ShopSettings> shops;
  if (Status read = readDocument(text.value(), current, shops); !read.ok()) {
    // Kept for a person to look at; the next save starts the file anew.
    const std::string aside = path_ + ".bad";
    Error("settings: ", "room settings not read: [%w]", read.text() + "; kept as " + aside);
    // The copy is made from the text already in memory, and the file at path_ stays where it is. A
    // failure here is logged and the store still starts empty.
    if (Status kept = platform::replaceFileAtomically(aside, text.value(), kStoreFileMode); !kept.ok()) {
      Error("settings: ", "room settings not kept aside: [%w]", kept);
    }
    return;
  }
  current_ = std::move(current);
  shops_ = std::move(shops);
}

Envelope RoomSettingsStore::read(const json::object& value) {
  constexpr const char* kMethod = "readRoomSettings";
  if (Status members = checkMembers(value, {"shop", "request"}); !members.ok()) return refusal(kMethod, members, value);
  Result<std::string> shop = shopOf(value);
  if (!shop.ok()) return refusal(kMethod, shop.status(), value);
  // Copied under the lock, so that the observers and the reply can use the record after it is
  // released.
  std::optional<ShopSettings> held;
  bool switched = false;
  {
    std::lock_guard lock(mutex_);
    if (auto found = shops_.find(shop.value()); found != shops_.end()) held = found->second;
    // With shop A current, a read of B sets this and makes B current; a second read of B does not.
    // The change is in memory only: the file keeps the id of the latest save.
    switched = current_ != shop.value();
    current_ = shop.value();
  }
  // A shop without a record reaches the observers as default settings, while the reply below says
  // null for it.
  if (switched) notify(shop.value(), held.value_or(ShopSettings{}));
  json::object reply{{"settings", held ? json::value(toJson(*held)) : json::value(nullptr)},
                     {"shop", shop.value()},
                     {"success", true}};
  echoRequest(reply, value);
  return answer(kMethod, std::move(reply));
}

Envelope RoomSettingsStore::save(const json::object& value) {
  constexpr const char* kMethod = "saveRoomSettings";
  if (Status members = checkMembers(value, {"shop", "rooms", "shopName", "displayNetwork", "request"}); !members.ok()) {
    return refusal(kMethod, members, value);
  }
  Result<std::string> id = shopOf(value);
  if (!id.ok()) return refusal(kMethod, id.status(), value);
  // The given members as a shop record of their own; the stored record takes what was given.
  json::object given;
  // Only members that are present are copied, so given later tells an absent member from one sent
  // with its default value.
  for (const char* member : {"shopName", "displayNetwork", "rooms"}) {
    if (const json::value* v = value.if_contains(member)) given[member] = *v;
  }
  // Checked in full before the lock is taken, so a bad request changes nothing.
  Result<ShopSettings> change = shopSettingsOf(given);
  if (!change.ok()) return refusal(kMethod, change.status(), value);

  ShopSettings saved;
  {
    std::lock_guard lock(mutex_);
    // All changes go into a copy; each refusal below simply drops it.
    std::map<std::string, ShopSettings> shops = shops_;
    // A shop saved for the first time gets a default record here.
    ShopSettings& shop = shops[id.value()];
    if (given.contains("shopName")) shop.shopName = change.value().shopName;
    if (given.contains("displayNetwork")) shop.displayNetwork = change.value().displayNetwork;
    // With rooms 1 and 2 stored, a request that gives only 2 replaces 2 and keeps 1. No save
    // removes a room.
    for (auto& [room, settings] : change.value().rooms) shop.rooms[room] = std::move(settings);
    const std::string text = encodeJson(documentOf(id.value(), shops));
    // Measured on the encoded text, before the disk is touched; exactly 524288 bytes still pass.
    if (text.size() > kRoomSettingsFileLimit) {
      return refusal(kMethod,
                     Status::failure(kJournalTooLarge, "the room settings would take " + std::to_string(text.size()) +
                                                           " bytes, more than 524288"),
                     value);
    }
    const std::string folder = utf8FromPath(pathFromUtf8(path_).parent_path());
    Status stored = platform::makeDirectories(folder, kStoreDirectoryMode);
    // Written with the lock held, so two saves cannot both start from the same map and lose one
    // another's change.
    if (stored.ok()) stored = platform::replaceFileAtomically(path_, text, kStoreFileMode);
    if (!stored.ok()) {
      Error("settings: ", "room settings not stored: [%w]", stored);
      return refusal(kMethod, Status::failure(kJournalNotStored, stored.text()), value);
    }
    // shop refers into the local map, so the record is copied before that map is moved away.
    saved = shop;
    shops_ = std::move(shops);
    current_ = id.value();
  }
  notify(id.value(), saved);
  json::object reply{{"settings", toJson(saved)}, {"shop", id.value()}, {"success", true}};
  echoRequest(reply, value);
  return answer(kMethod, std::move(reply));
}

std::optional<ShopSettings> RoomSettingsStore::shop(const std::string& shop) const {
  std::lock_guard lock(mutex_);
  const auto found = shops_.find(shop);
  if (found == shops_.end()) return std::nullopt;
  return found->second;
}

// An unknown shop and an unknown room give the same empty result.
std::optional<RoomSettings> RoomSettingsStore::room(const std::string& shop, const std::string& room) const {
  std::lock_guard lock(mutex_);
  const auto found = shops_.find(shop);
  if (found == shops_.end()) return std::nullopt;
  const auto settings = found->second.rooms.find(room);
  if (settings == found->second.rooms.end()) return std::nullopt;
  return settings->second;
}

std::string RoomSettingsStore::currentShop() const {
  std::lock_guard lock(mutex_);
  return current_;
}

DisplayNetwork RoomSettingsStore::displayNetwork() const {
  std::lock_guard lock(mutex_);
  const auto found = shops_.find(current_);
  return found == shops_.end() ? DisplayNetwork{} : found->second.displayNetwork;
}

// Ids start at 1 and only go up, so an id that was given back is not handed out again.
int RoomSettingsStore::observe(Observer observer) {
  std::lock_guard lock(observersMutex_);
  observers_[nextObserver_] = std::move(observer);
  return nextObserver_++;
}

void RoomSettingsStore::unobserve(int id) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(id);
}

void RoomSettingsStore::notify(const std::string& shop, const ShopSettings& settings) {
  // The calls run on a copy, in id order, so an observer may observe or unobserve from inside its
  // call. One removed meanwhile is still called in this round.
  std::map<int, Observer> observers;
  {
    std::lock_guard lock(observersMutex_);
    observers = observers_;
  }
  for (const auto& [id, observer] : observers) observer(shop, settings);
}

RoomSettingsStore& roomSettings() {
  // Built by the first caller, which therefore also waits for the file to be read; C++ makes other
  // threads wait until that is done.
  static RoomSettingsStore store(joinPath(paths().ConfigPath, "rooms.json"));
  return store;
}

}  // namespace korvane
