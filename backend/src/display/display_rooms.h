#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvane {

// A room's settings that its display shows by.
struct DisplaySettings {
  std::string language = "zh";
  bool showHintCount = true;
  int64_t gameLength = 60 * 60 * 1000;  // ms
  bool operator==(const DisplaySettings&) const = default;
};

// What each room's display shows, kept in memory from the journal's events as they are stored
// (the clock's events since the room's last start, the hints sent since then) and from the room
// settings. Nothing else of an event is kept, so nothing else can reach a display (a hint's
// prepared entry, commands, boards).
class DisplayRooms {
 public:
  // Takes one stored event ({"data":{...},"kind":...,"theme":...,"ts":...}); true when the room's
  // display state changed.
  bool apply(const boost::json::object& event);
  // The room's display settings and the shop's name; true when they changed.
  bool setSettings(const std::string& room, const DisplaySettings& settings);
  bool setShopName(const std::string& name);

  // The room's state as its displays receive it, stamped with the backend's clock now (ms since
  // the epoch) so that a display can tell its own clock's offset.
  std::string stateOf(const std::string& room, int64_t now) const;

 private:
  struct Hint {
    std::string text;
    int64_t ts = 0;
  };
  struct Room {
    bool idle = true;          // no start since the last reset
    boost::json::array clock;  // clock events since the last start, as the console reads them
    std::vector<Hint> hints;   // the hints that count, oldest first
    bool cleared = false;      // the latest hint was taken off the display
    DisplaySettings settings;
  };

  bool applyClock(Room& room, const std::string& theme, const boost::json::object& data, int64_t ts);
  static bool applyHint(Room& room, const boost::json::object& data, int64_t ts);

  std::map<std::string, Room> rooms_;
  std::string shopName_;
};

}  // namespace korvane
