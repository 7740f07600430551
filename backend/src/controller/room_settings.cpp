/*
 * Turns JSON values into RoomSettings, DisplayNetwork and ShopSettings records, and those records
 * back into JSON. For a whole shop, shopSettingsOf hands the display part to displayNetworkOf and
 * the rooms one by one to roomSettingsOf, which passes members on to small helpers that check
 * type, range and length. Nothing is kept between calls, and the first failed check travels
 * straight up as the result, so a caller gets a complete record or one reason. The toJson
 * overloads check nothing and write what the record holds.
 */
#include "controller/room_settings.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/json/array.hpp>
#include <cmath>
#include <set>

#include "controller/answer.h"
#include "controller/journal.h"

namespace korvane {

namespace json = boost::json;

namespace {

// Fails under the journal's word for what is too big. Only preparedHintsOf uses it, for the number
// of hints and the length of one; an overlong shop name or id is reported as invalid instead.
Status tooLarge(std::string reason) {
  return Status::failure(kJournalTooLarge, std::move(reason));
}

std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// The value of a whole number in [low, high], the channel's numbers all being doubles.
std::optional<int64_t> wholeNumber(const json::value& value, int64_t low, int64_t high) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.to_number<double>();
  // The range test is negated so that NaN, for which both comparisons are false, is refused. It
  // also has to come before the cast below, since casting a double that int64_t cannot hold is
  // undefined. 3.0 passes as 3; 3.5 fails because its floor is 3.
  if (!(number >= static_cast<double>(low) && number <= static_cast<double>(high)) || std::floor(number) != number) {
    return std::nullopt;
  }
  return static_cast<int64_t>(number);
}

// The limit is in characters, not bytes: 100 characters of three bytes each, 300 bytes in all,
// still fit a limit of 100. Empty text passes.
Status checkText(const json::value& value, std::string_view name, size_t maxCharacters) {
  if (!value.is_string()) return invalid(quoted(name) + " is not text");
  if (characterCount(value.get_string()) > maxCharacters) {
    return invalid(quoted(name) + " is longer than " + std::to_string(maxCharacters) + " characters");
  }
  return {};
}

// Unlike checkId this lets "" through: a prepared hint for the whole room has "" as its game, and
// toJson writes it that way, so it must be readable again.
Status checkGameId(const json::value& id, std::string_view name) {
  if (!id.is_string() || id.get_string().size() > kSettingsIdLimit) {
    return invalid(quoted(name) + " is not text of at most 64 bytes");
  }
  return {};
}

// A time in ms: whole multiples of unit from low to kLongestTimeMs.
Result<int64_t> timeOf(const json::value& value, std::string_view name, int64_t low, int64_t unit) {
  const std::optional<int64_t> ms = wholeNumber(value, low, kLongestTimeMs);
  // The remainder is taken only when ms holds a value. With a unit of 60000, 120000 passes and
  // 90000 fails with 30000 left over. 0 is a multiple of every unit, so low alone decides whether
  // it is allowed.
  if (!ms || *ms % unit != 0) {
    return invalid(quoted(name) + " is not a time in ms from " + std::to_string(low) + " to " +
                   std::to_string(kLongestTimeMs) + " in steps of " + std::to_string(unit));
  }
  return *ms;
}

Result<bool> flagOf(const json::value& value, std::string_view name) {
  if (!value.is_bool()) return invalid(quoted(name) + " is not true or false");
  return value.get_bool();
}

Result<std::map<std::string, std::vector<int>>> hintStagesOf(const json::value& value) {
  if (!value.is_object()) return invalid("\"hintStages\" is not an object");
  std::map<std::string, std::vector<int>> games;
  for (const auto& [game, stages] : value.get_object()) {
    if (game.size() > kSettingsIdLimit) return invalid("a game id of \"hintStages\" is longer than 64 bytes");
    if (!stages.is_array()) return invalid("the stages of game " + quoted(game) + " are not a list");
    // The set sorts the stages and drops repeats, so [3, 1, 3] and [1, 3] give the same vector and
    // compare equal in RoomSettings.
    std::set<int> kept;
    for (const json::value& stage : stages.get_array()) {
      const std::optional<int64_t> number = wholeNumber(stage, 0, 255);
      if (!number) return invalid("a stage of game " + quoted(game) + " is not a whole number from 0 to 255");
      kept.insert(static_cast<int>(*number));
    }
    // A game with an empty list gets no entry, just like a game that was not named, and toJson
    // then leaves it out too.
    if (!kept.empty()) games[std::string(game)] = std::vector<int>(kept.begin(), kept.end());
  }
  return games;
}

Result<std::vector<PreparedHint>> preparedHintsOf(const json::value& value) {
  if (!value.is_array()) return invalid("\"preparedHints\" is not a list");
  const json::array& list = value.get_array();
  // Counted before any hint is looked at, so an overlong list answers tooLarge even if its hints
  // are malformed as well.
  if (list.size() > kPreparedHintsLimit) {
    return tooLarge(std::to_string(list.size()) + " prepared hints, more than 100");
  }
  std::vector<PreparedHint> hints;
  for (const json::value& item : list) {
    if (!item.is_object()) return invalid("a prepared hint is not an object");
    const json::object& hint = item.get_object();
    if (Status members = checkMembers(hint, {"game", "text"}); !members.ok()) return members;
    const json::value* game = hint.if_contains("game");
    const json::value* text = hint.if_contains("text");
    if (text == nullptr) return invalid("a prepared hint has no \"text\"");
    // get_string requires a value that is a string, so this test must stay ahead of the length
    // check.
    if (!text->is_string()) return invalid("a prepared hint's \"text\" is not text");
    if (characterCount(text->get_string()) > kPreparedHintLength) {
      return tooLarge("a prepared hint is longer than 500 characters");
    }
    if (game != nullptr) {
      if (Status id = checkGameId(*game, "game"); !id.ok()) return id;
    }
    hints.push_back({game != nullptr ? std::string(game->get_string()) : std::string(), std::string(text->get_string())});
  }
  return hints;
}

}  // namespace

// Measured in bytes: 64 ASCII letters pass, while 22 characters of three bytes each, 66 bytes, do
// not.
bool isId(std::string_view text) {
  return !text.empty() && text.size() <= kSettingsIdLimit;
}

// Counts the bytes whose top two bits are not 10, the mark of a UTF-8 continuation byte. For the
// bytes C3 A9, one character, C3 is counted and A9 is skipped, giving 1.
size_t characterCount(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Status checkId(const json::value& id, const char* what) {
  if (!id.is_string() || !isId(id.get_string())) {
    return invalid(quoted(what) + " is not text of 1 to 64 bytes");
  }
  return {};
}

Result<RoomSettings> roomSettingsOf(const json::value& value) {
  if (!value.is_object()) return invalid("a room's settings are not an object");
  const json::object& given = value.get_object();
  // Names outside this list end here, so the chain below needs no final else. A new setting needs
  // its name here, a branch below and an entry in toJson.
  if (Status members = checkMembers(given, {"gameLength", "autoStart", "hintStages", "hintBudget", "preparedHints",
                                            "finalEntry", "warningTime", "idleTime", "language", "showHintCount"});
      !members.ok()) {
    return members;
  }
  RoomSettings room;
  // Each member in turn: the first fault is the answer's.
  for (const auto& [key, member] : given) {
    // Starts as success for each member; a branch that leaves it alone has accepted the value.
    Status fault;
    if (key == "gameLength") {
      // The lowest value is one minute, so a game length of 0 is refused.
      auto ms = timeOf(member, key, kMinuteMs, kMinuteMs);
      if (ms.ok()) room.gameLength = ms.value();
      fault = ms.status();
    } else if (key == "warningTime" || key == "idleTime") {
      // Whole seconds from 0 up: 0 is accepted, 1500 is not.
      auto ms = timeOf(member, key, 0, 1000);
      if (ms.ok()) (key == "warningTime" ? room.warningTime : room.idleTime) = ms.value();
      fault = ms.status();
    } else if (key == "autoStart" || key == "showHintCount") {
      auto flag = flagOf(member, key);
      if (flag.ok()) (key == "autoStart" ? room.autoStart : room.showHintCount) = flag.value();
      fault = flag.status();
    } else if (key == "hintStages") {
      auto stages = hintStagesOf(member);
      if (stages.ok()) room.hintStages = std::move(stages).value();
      fault = stages.status();
    } else if (key == "hintBudget") {
      const std::optional<int64_t> budget = wholeNumber(member, 0, kHintBudgetLimit);
      if (budget) room.hintBudget = static_cast<int>(*budget);
      else fault = invalid("\"hintBudget\" is not a whole number from 0 to 99");
    } else if (key == "preparedHints") {
      auto hints = preparedHintsOf(member);
      if (hints.ok()) room.preparedHints = std::move(hints).value();
      fault = hints.status();
    } else if (key == "finalEntry") {
      // null leaves the optional empty, the same as an absent member, and is what toJson writes
      // for it. "" is different: it passes and sets an empty string.
      if (!member.is_null()) fault = checkGameId(member, key);
      if (fault.ok() && !member.is_null()) room.finalEntry = std::string(member.get_string());
    } else if (key == "language") {
      if (member.is_string() && (member.get_string() == "zh" || member.get_string() == "en")) {
        room.language = member.get_string();
      } else {
        fault = invalid("\"language\" is not \"zh\" or \"en\"");
      }
    }
    if (!fault.ok()) return fault;
  }
  return room;
}

Result<DisplayNetwork> displayNetworkOf(const json::value& value) {
  if (!value.is_object()) return invalid("\"displayNetwork\" is not an object");
  const json::object& given = value.get_object();
  if (Status members = checkMembers(given, {"enabled", "address"}); !members.ok()) return members;
  DisplayNetwork network;
  if (const json::value* enabled = given.if_contains("enabled")) {
    auto flag = flagOf(*enabled, "enabled");
    if (!flag.ok()) return flag.status();
    network.enabled = flag.value();
  }
  if (const json::value* address = given.if_contains("address")) {
    if (!address->is_string()) return invalid("\"address\" is not text");
    network.address = address->get_string();
    boost::system::error_code ec;
    // With an error_code, make_address reports a bad literal in ec instead of throwing. The parsed
    // address is dropped and the text kept as given. Empty text skips the parse and leaves ec
    // clear, as it stands for every interface.
    if (!network.address.empty()) (void)boost::asio::ip::make_address(network.address, ec);
    if (ec || network.address.size() > kSettingsIdLimit) {
      return invalid("\"address\" is not an IPv4 or IPv6 address");
    }
  }
  return network;
}

Result<ShopSettings> shopSettingsOf(const json::value& value) {
  if (!value.is_object()) return invalid("a shop's settings are not an object");
  const json::object& given = value.get_object();
  if (Status members = checkMembers(given, {"shopName", "displayNetwork", "rooms"}); !members.ok()) return members;
  ShopSettings shop;
  if (const json::value* name = given.if_contains("shopName")) {
    if (Status text = checkText(*name, "shopName", kShopNameLength); !text.ok()) return text;
    shop.shopName = name->get_string();
  }
  if (const json::value* network = given.if_contains("displayNetwork")) {
    auto checked = displayNetworkOf(*network);
    if (!checked.ok()) return checked.status();
    shop.displayNetwork = std::move(checked).value();
  }
  if (const json::value* rooms = given.if_contains("rooms")) {
    if (!rooms->is_object()) return invalid("\"rooms\" is not an object");
    for (const auto& [id, settings] : rooms->get_object()) {
      if (!isId(id)) return invalid("a room id is not text of 1 to 64 bytes");
      // One faulty room refuses the whole shop, and its reason is passed on unchanged. A room
      // given as {} is kept, with the defaults.
      auto checked = roomSettingsOf(settings);
      if (!checked.ok()) return checked.status();
      shop.rooms[std::string(id)] = std::move(checked).value();
    }
  }
  return shop;
}

json::object toJson(const RoomSettings& room) {
  json::object stages;
  for (const auto& [game, list] : room.hintStages) stages[game] = json::array(list.begin(), list.end());
  json::array hints;
  for (const PreparedHint& hint : room.preparedHints) hints.push_back(json::object{{"game", hint.game}, {"text", hint.text}});
  json::value finalEntry = nullptr;
  if (room.finalEntry) finalEntry = json::string(*room.finalEntry);
  // Members are listed in alphabetical order, which json::object keeps, so equal records give the
  // same text. Defaults are written out too, so reading the record back does not depend on them.
  return json::object{{"autoStart", room.autoStart},     {"finalEntry", std::move(finalEntry)},
                      {"gameLength", room.gameLength},   {"hintBudget", room.hintBudget},
                      {"hintStages", std::move(stages)}, {"idleTime", room.idleTime},
                      {"language", room.language},       {"preparedHints", std::move(hints)},
                      {"showHintCount", room.showHintCount}, {"warningTime", room.warningTime}};
}

json::object toJson(const DisplayNetwork& network) {
  return json::object{{"address", network.address}, {"enabled", network.enabled}};
}

json::object toJson(const ShopSettings& shop) {
  json::object rooms;
  // The map yields the rooms sorted by id, so their order in the JSON does not depend on the order
  // they were given in.
  for (const auto& [id, room] : shop.rooms) rooms[id] = toJson(room);
  return json::object{{"displayNetwork", toJson(shop.displayNetwork)}, {"rooms", std::move(rooms)}, {"shopName", shop.shopName}};
}

}  // namespace korvane
