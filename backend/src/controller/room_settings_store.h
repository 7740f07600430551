#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "controller/room_settings.h"
#include "core/json.h"

namespace korvane {

inline constexpr size_t kRoomSettingsFileLimit = 512 * 1024;  // bytes of rooms.json

// The room settings of every shop this PC has run, in a file of the backend's own beside
// config.json (<data dir>/conf/rooms.json), replaced atomically as config.json is:
//   {"current": the shop of the latest save, "shops": {shop id: {"displayNetwork": {...},
//    "rooms": {group id: {...}}, "shopName": "..."}}}
// Read once when the store is made; every save writes the whole file.
class RoomSettingsStore {
 public:
  // Reads path; a file that holds no settings is kept aside as <path>.bad (and logged), and the
  // store starts empty.
  explicit RoomSettingsStore(std::string path);
  RoomSettingsStore(const RoomSettingsStore&) = delete;
  RoomSettingsStore& operator=(const RoomSettingsStore&) = delete;

  // "readRoomSettings": {"shop": id, "request": text (optional)}. The shop's record, or null
  // when none is stored yet.
  Envelope read(const boost::json::object& value);
  // "saveRoomSettings": {"shop": id, "rooms": {group id: settings} (optional; each room given is
  // replaced whole, its absent members set to their defaults, the other rooms kept),
  // "shopName": text (optional), "displayNetwork": {...} (optional), "request": text (optional)}.
  // The answer carries the shop's whole record as stored, or why nothing was written.
  Envelope save(const boost::json::object& value);

  // What the displays read. Each gives a copy, so that no caller holds the store's lock.
  std::optional<ShopSettings> shop(const std::string& shop) const;
  std::optional<RoomSettings> room(const std::string& shop, const std::string& room) const;
  // The shop of the latest read or save ("" before any), and its display network choice.
  std::string currentShop() const;
  DisplayNetwork displayNetwork() const;

  // Called after every save, and when a console names another shop than the current one, with
  // the shop's id and record; on the thread that ran the action, without the store's lock, so an
  // observer may call the store. Gives the id that unobserve takes.
  using Observer = std::function<void(const std::string& shop, const ShopSettings& settings)>;
  int observe(Observer observer);
  void unobserve(int id);

  // Forgets what is held and reads the file again (tests; the program reads it once).
  void load();
  const std::string& path() const { return path_; }

 private:
  void notify(const std::string& shop, const ShopSettings& settings);

  const std::string path_;
  mutable std::mutex mutex_;  // the file and what it holds
  std::string current_;
  std::map<std::string, ShopSettings> shops_;
  std::mutex observersMutex_;
  std::map<int, Observer> observers_;
  int nextObserver_ = 1;
};

// The process's room settings, <data dir>/conf/rooms.json; read at its first use.
RoomSettingsStore& roomSettings();

}  // namespace korvane
