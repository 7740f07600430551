#pragma once
// A shop's room settings: what the game master sets per room (game length, hints, the end of a
// game, the players' display) and the shop's display choices. The console sends them as JSON;
// they are checked here member by member, unknown members refused, absent ones set to their
// defaults, and written back in the channel's encoding.

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace korvane {

inline constexpr int64_t kMinuteMs = 60 * 1000;
inline constexpr int64_t kLongestTimeMs = 600 * kMinuteMs;  // game length, warning and idle times
inline constexpr size_t kPreparedHintsLimit = 100;          // prepared hints of one room
inline constexpr size_t kPreparedHintLength = 500;          // characters of one prepared hint
inline constexpr size_t kSettingsIdLimit = 64;              // bytes of a shop, room or game id
inline constexpr size_t kShopNameLength = 100;              // characters of the shop's name
inline constexpr int kHintBudgetLimit = 99;

struct PreparedHint {
  std::string game;  // the game's id as text; "" for the whole room
  std::string text;
  bool operator==(const PreparedHint&) const = default;
};

struct RoomSettings {
  int64_t gameLength = 60 * kMinuteMs;  // ms, whole minutes
  bool autoStart = false;               // the clock starts when the room's first game leaves waiting
  std::map<std::string, std::vector<int>> hintStages;  // game id to the stages that count as a hint
  int hintBudget = 3;
  std::vector<PreparedHint> preparedHints;
  std::optional<std::string> finalEntry;  // the entry whose success ends the game
  int64_t warningTime = 5 * kMinuteMs;    // ms before the end
  int64_t idleTime = 10 * kMinuteMs;      // ms
  std::string language = "zh";            // the display's: "zh" or "en"
  bool showHintCount = true;              // players see the hints used of the budget
  bool operator==(const RoomSettings&) const = default;
};

// The shop-wide choice of the second listener, for displays on the shop network: off until the
// operator turns it on; address empty for every interface.
struct DisplayNetwork {
  bool enabled = false;
  std::string address;  // an IPv4 or IPv6 literal, or empty
  bool operator==(const DisplayNetwork&) const = default;
};

struct ShopSettings {
  std::string shopName;  // for the displays: the backend does not read config.json
  DisplayNetwork displayNetwork;
  std::map<std::string, RoomSettings> rooms;  // by the room's group id as text
  bool operator==(const ShopSettings&) const = default;
};

// A room's settings from the console's JSON; a failure's step is "invalid" or "tooLarge" (more
// than kPreparedHintsLimit prepared hints, or one longer than kPreparedHintLength characters).
Result<RoomSettings> roomSettingsOf(const boost::json::value& value);
Result<DisplayNetwork> displayNetworkOf(const boost::json::value& value);
// A whole shop's record as the file holds it.
Result<ShopSettings> shopSettingsOf(const boost::json::value& value);
// Text of 1 to kSettingsIdLimit bytes: a shop's or a room's id.
bool isId(std::string_view text);
// Refuses what is not text of 1 to kSettingsIdLimit bytes; what names it.
Status checkId(const boost::json::value& id, const char* what);

boost::json::object toJson(const RoomSettings& room);
boost::json::object toJson(const DisplayNetwork& network);
boost::json::object toJson(const ShopSettings& shop);

// Characters of UTF-8 text (code points; a byte that is not UTF-8 counts as one).
size_t characterCount(std::string_view text);

}  // namespace korvane
