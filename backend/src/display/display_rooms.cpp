#include "display/display_rooms.h"

#include <array>
#include <string_view>

#include "core/json.h"

namespace korvane {

namespace json = boost::json;

namespace {

// The clock's operations a display derives its countdown and the game's end from.
constexpr std::array<std::string_view, 8> kClockOps = {"start", "pause", "resume", "plus",
                                                       "minus", "reset", "escape", "fail"};

const json::object* objectAt(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_object() ? &v->get_object() : nullptr;
}

const json::string* stringAt(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? &v->get_string() : nullptr;
}

// Stored numbers come back as doubles (the channel's rule) or, from a file, as integers.
bool numberAt(const json::object& o, std::string_view key, double& out) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) return false;
  out = v->to_number<double>();
  return true;
}

}  // namespace

bool DisplayRooms::apply(const json::object& event) {
  const json::string* theme = stringAt(event, "theme");
  const json::string* kind = stringAt(event, "kind");
  double ts = 0;
  if (theme == nullptr || kind == nullptr || !numberAt(event, "ts", ts)) return false;
  static const json::object kNoData;
  const json::object* data = objectAt(event, "data");
  if (data == nullptr) data = &kNoData;
  const std::string room(*theme);
  if (*kind == "clock") return applyClock(rooms_[room], room, *data, static_cast<int64_t>(ts));
  if (*kind == "hint") return applyHint(rooms_[room], *data, static_cast<int64_t>(ts));
  return false;
}

bool DisplayRooms::applyClock(Room& room, const std::string& theme, const json::object& data, int64_t ts) {
  const json::string* op = stringAt(data, "op");
  if (op == nullptr) return false;
  bool known = false;
  for (const std::string_view name : kClockOps) known = known || *op == name;
  if (!known) return false;
  if (*op == "start") {
    // A start while a game runs changes nothing (the clock's rule); one from idle opens a game.
    if (!room.idle) return false;
    room.idle = false;
    room.clock.clear();
    room.hints.clear();
    room.cleared = false;
  } else if (*op == "reset") {
    // The game is over: its display shows the shop's name until the next start.
    const bool changed = !room.idle || !room.clock.empty() || !room.hints.empty();
    room.idle = true;
    room.clock.clear();
    room.hints.clear();
    room.cleared = false;
    return changed;
  } else if (room.idle) {
    return false;
  }
  // The console's own form of a clock event: its data's members beside ts, theme and kind.
  json::object copy{{"kind", "clock"}, {"op", *op}, {"theme", theme}, {"ts", ts}};
  if (double length = 0; *op == "start" && numberAt(data, "gameLength", length)) copy["gameLength"] = length;
  room.clock.emplace_back(std::move(copy));
  return true;
}

bool DisplayRooms::applyHint(Room& room, const json::object& data, int64_t ts) {
  const json::string* op = stringAt(data, "op");
  if (op == nullptr) return false;
  if (*op == "send") {
    const json::string* text = stringAt(data, "text");
    if (text == nullptr) return false;
    room.hints.push_back({std::string(*text), ts});
    room.cleared = false;
    return true;
  }
  if (*op == "clear") {
    if (room.cleared || room.hints.empty()) return false;
    room.cleared = true;
    return true;
  }
  if (*op == "undo") {
    // The last hint no longer counts; the one before it, if any, is shown again.
    if (room.hints.empty()) return false;
    room.hints.pop_back();
    room.cleared = false;
    return true;
  }
  return false;
}

bool DisplayRooms::setSettings(const std::string& room, const DisplaySettings& settings) {
  DisplaySettings& kept = rooms_[room].settings;
  if (kept == settings) return false;
  kept = settings;
  return true;
}

bool DisplayRooms::setShopName(const std::string& name) {
  if (shopName_ == name) return false;
  shopName_ = name;
  return true;
}

std::string DisplayRooms::stateOf(const std::string& name, int64_t now) const {
  static const Room kNoGame;
  const auto found = rooms_.find(name);
  const Room& room = found != rooms_.end() ? found->second : kNoGame;
  json::value hint = nullptr;
  if (!room.hints.empty() && !room.cleared) {
    hint = json::object{{"text", room.hints.back().text}, {"ts", room.hints.back().ts}};
  }
  const json::object state{
      {"clock", room.clock},
      {"gameLength", room.settings.gameLength},
      {"hint", std::move(hint)},
      {"hintCount", room.hints.size()},
      {"language", room.settings.language},
      {"now", now},
      {"room", name},
      {"shopName", shopName_},
      {"showHintCount", room.settings.showHintCount},
  };
  return encodeJson(state);
}

}  // namespace korvane
