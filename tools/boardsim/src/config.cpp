/*
 * Reads the JSON configuration into one BoardConfig per board and refuses the first thing that
 * does not fit. Small readers each take one member, check its type and range, and fail with an
 * exception that carries the member's path, such as boards[0].relays[1].ports. The path grows as
 * parseConfig descends from board to unit, and loadConfig puts the file's name in front. Nothing
 * partial is returned: an exception drops what was read so far.
 */
#include "config.h"

#include <arpa/inet.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "cipher.h"

namespace boardsim {
namespace json = boost::json;
namespace {

[[noreturn]] void fail(const std::string& where, const std::string& rule, const json::value* got = nullptr) {
  std::string message = where + ": " + rule;
  if (got != nullptr) message += ", got " + json::serialize(*got);
  throw std::runtime_error(message);
}

const json::object& object(const json::value& value, const std::string& where) {
  if (!value.is_object()) fail(where, "must be an object", &value);
  return value.get_object();
}

// Refusing unknown members makes a misspelt optional one, such as "relay" for "relays", an error
// instead of a silently empty list.
void onlyKeys(const json::object& obj, std::initializer_list<std::string_view> allowed,
              const std::string& where) {
  for (const auto& member : obj) {
    const std::string_view key(member.key().data(), member.key().size());
    if (std::ranges::find(allowed, key) == allowed.end()) {
      fail(where + "." + std::string(member.key()), "unknown member");
    }
  }
}

std::int64_t integer(const json::object& obj, std::string_view key, std::int64_t low, std::int64_t high,
                     const std::string& where) {
  const std::string at = where + "." + std::string(key);
  const json::value* value = obj.if_contains(key);
  if (value == nullptr) fail(at, "missing");
  const std::string rule = "must be an integer " + std::to_string(low) + ".." + std::to_string(high);
  std::int64_t result = 0;
  if (value->is_int64()) {
    result = value->get_int64();
  } else if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(high)) {
    // The comparison with high just made keeps this conversion from wrapping to a negative number.
    result = static_cast<std::int64_t>(value->get_uint64());
  } else {
    // Numbers written with a fraction or an exponent, such as 1.0 or 1e3, parse as doubles and are
    // refused here.
    fail(at, rule, value);
  }
  if (result < low || result > high) fail(at, rule, value);
  return result;
}

// 32-bit identifiers: the console reads them signed, so accept either spelling.
std::uint32_t identifier(const json::object& obj, std::string_view key, const std::string& where) {
  // -1 and 4294967295 both become 0xFFFFFFFF, the same four bytes in a frame.
  return static_cast<std::uint32_t>(integer(obj, key, INT32_MIN, UINT32_MAX, where));
}

std::uint8_t byte(const json::object& obj, std::string_view key, std::int64_t low, const std::string& where) {
  return static_cast<std::uint8_t>(integer(obj, key, low, 255, where));
}

const json::array& list(const json::object& obj, std::string_view key, const std::string& where) {
  // Static because a reference to it is returned; a missing list then reads like an empty one.
  static const json::array kEmpty;
  const json::value* value = obj.if_contains(key);
  if (value == nullptr) return kEmpty;
  if (!value->is_array()) fail(where + "." + std::string(key), "must be an array", value);
  return value->get_array();
}

std::string projectId(const json::object& obj, const std::string& where) {
  const std::string at = where + ".projectId";
  const json::value* value = obj.if_contains("projectId");
  if (value == nullptr) fail(at, "missing");
  std::string text;
  if (value->is_string()) {
    text = std::string(value->get_string());
  } else if (value->is_int64() && value->get_int64() >= 0) {
    // A plain number is turned into its digits, so 12345 and "12345" mean the same; a negative one
    // is refused below.
    text = std::to_string(value->get_int64());
  } else {
    fail(at, "must be a text of decimal digits", value);
  }
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    fail(at, "must be a text of decimal digits", value);
  }
  try {
    // Called only for its length check, so the block's content does not matter: 1 to 16, 24 or 32
    // digits pass, 17 do not. Its exception is restated with the member's path.
    projectKey(Block{}, text);
  } catch (const std::invalid_argument& e) {
    fail(at, e.what());
  }
  return text;
}

std::string address(const json::object& obj, const std::string& where) {
  const std::string at = where + ".address";
  const json::value* value = obj.if_contains("address");
  if (value == nullptr) fail(at, "missing");
  in_addr parsed{};
  // inet_pton takes only the four-part decimal form, so host names and short forms such as 10.1
  // are refused.
  if (!value->is_string() || inet_pton(AF_INET, value->get_string().c_str(), &parsed) != 1) {
    fail(at, "must be a dotted IPv4 address", value);
  }
  return std::string(value->get_string());
}

BoardConfig board(const json::value& value, const std::string& where) {
  const json::object& obj = object(value, where);
  onlyKeys(obj, {"coreId", "projectId", "address", "games", "relays", "audio"}, where);
  // Braced initialisers run left to right, so a bad coreId is reported before a bad projectId or
  // address. The three lists are filled below.
  BoardConfig config{
      identifier(obj, "coreId", where), projectId(obj, where), address(obj, where), {}, {}, {}};

  const json::array& games = list(obj, "games", where);
  for (std::size_t i = 0; i < games.size(); ++i) {
    const std::string at = where + ".games[" + std::to_string(i) + "]";
    const json::object& game = object(games[i], at);
    onlyKeys(game, {"id", "stage"}, at);
    config.games.push_back(
        {identifier(game, "id", at), game.contains("stage") ? byte(game, "stage", 0, at) : std::uint8_t{0}});
  }

  // Relay and audio units share the board address space.
  std::set<std::uint8_t> unitAddresses;
  // Both loops share the set, relays first, so a relay and an audio unit both at 5 fail at the
  // audio entry. Board::applyUnitCommand finds a unit by this address, so the second of two relays
  // sharing one would never be reached.
  const auto unitAddress = [&](const json::object& unit, const std::string& at) {
    const std::uint8_t addr = byte(unit, "boardAddr", 0, at);
    if (!unitAddresses.insert(addr).second)
      fail(at + ".boardAddr", "used twice on this board", unit.if_contains("boardAddr"));
    return addr;
  };
  const json::array& relays = list(obj, "relays", where);
  for (std::size_t i = 0; i < relays.size(); ++i) {
    const std::string at = where + ".relays[" + std::to_string(i) + "]";
    const json::object& relay = object(relays[i], at);
    onlyKeys(relay, {"boardAddr", "ports"}, at);
    const std::uint8_t addr = unitAddress(relay, at);
    // Parentheses make this a count and a value: 8 ports give eight bytes of 0, where braces would
    // give a list of two bytes.
    config.relays.push_back({addr, Bytes(byte(relay, "ports", 1, at), 0)});
  }
  const json::array& audio = list(obj, "audio", where);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const std::string at = where + ".audio[" + std::to_string(i) + "]";
    const json::object& unit = object(audio[i], at);
    onlyKeys(unit, {"boardAddr"}, at);
    // Status, folder and file keep their defaults of 0.
    config.audio.push_back({unitAddress(unit, at)});
  }
  return config;
}

}  // namespace

std::vector<BoardConfig> parseConfig(std::string_view text) {
  json::value root;
  try {
    root = json::parse(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("not JSON: ") + e.what());
  }
  const json::object& obj = object(root, "configuration");
  onlyKeys(obj, {"boards"}, "configuration");
  const json::array& boards = list(obj, "boards", "configuration");
  // A missing "boards" member reads as an empty list and ends here as well.
  if (boards.empty()) fail("boards", "must list at least one board");

  std::vector<BoardConfig> configs;
  std::set<std::string> addresses;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const std::string at = "boards[" + std::to_string(i) + "]";
    configs.push_back(board(boards[i], at));
    // Each board answers from its own address, so two cannot share one.
    if (!addresses.insert(configs.back().address).second) {
      fail(at + ".address", "used by another board: " + configs.back().address);
    }
  }
  return configs;
}

std::vector<BoardConfig> loadConfig(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parseConfig(text.str());
  } catch (const std::runtime_error& e) {
    // The result reads like "file: boards[0].coreId: missing".
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

}  // namespace boardsim
