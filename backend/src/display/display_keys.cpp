/*
 * Keeps one key per room in memory, backed by a JSON file at path_. load() fills the map from the
 * file, keyOf() and renew() make new keys through storeNewKey(), and roomOf() answers from memory
 * without reading the file. mutex_ guards keys_ across these calls.
 */
#include "display/display_keys.h"

#include <array>
#include <boost/json/object.hpp>

#include "common/text.h"
#include "core/json.h"
#include "core/upgrade_check.h"
#include "platform/files.h"
#include "platform/random.h"

namespace korvane {

namespace json = boost::json;

namespace {

constexpr size_t kKeyDigits = 32;

bool isKey(std::string_view text) {
  if (text.size() != kKeyDigits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Status DisplayKeys::load() {
  Result<bool> exists = platform::pathExists(path_);
  if (!exists.ok()) return exists.status();
  if (!exists.value()) return {};
  Result<std::string> text = platform::readWholeFile(path_);
  if (!text.ok()) return text.status();
  Result<json::value> parsed = decodeJson(text.value());
  if (!parsed.ok() || !parsed.value().is_object())
    return Status::failure("read " + path_, "not a JSON object");
  // Collected apart from keys_, so one bad entry rejects the whole file and leaves the map as it
  // was. The lock is then held for the replacement alone, not while the file is read.
  std::map<std::string, std::string> keys;
  for (const auto& member : parsed.value().get_object()) {
    const json::value& key = member.value();
    if (!key.is_string() || !isKey(key.get_string())) return Status::failure("read " + path_, "not a key");
    keys.emplace(std::string(member.key()), std::string(key.get_string()));
  }
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
  return {};
}

Result<std::string> DisplayKeys::keyOf(const std::string& room) {
  std::lock_guard lock(mutex_);
  if (const auto found = keys_.find(room); found != keys_.end()) return found->second;
  // Made under the same lock as the lookup, so two threads asking for a room without a key get the
  // same one.
  return storeNewKey(room);
}

Result<std::string> DisplayKeys::renew(const std::string& room) {
  std::lock_guard lock(mutex_);
  return storeNewKey(room);
}

// The caller must hold mutex_; locking it again here would deadlock, as std::mutex isn't
// recursive.
Result<std::string> DisplayKeys::storeNewKey(const std::string& room) {
  std::array<uint8_t, kKeyDigits / 2> bytes{};
  if (Status drawn = platform::secureRandom(bytes); !drawn.ok()) return drawn;
  std::string key;
  for (const uint8_t b : bytes) appendHexByte(key, b);
  std::map<std::string, std::string> next = keys_;
  next[room] = key;
  json::object file;
  for (const auto& [name, value] : next) file[name] = value;
  // The file is written from a copy before keys_ changes: if the write fails, the room's old key
  // still counts in memory and the new one is never handed out.
  if (Status written = platform::writeUserOnlyFile(path_, encodeJson(file)); !written.ok()) return written;
  keys_ = std::move(next);
  return key;
}

std::optional<std::string> DisplayKeys::roomOf(std::string_view key) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> room;
  // Every key is compared, so the time taken tells nothing of which one came close.
  for (const auto& [name, stored] : keys_) {
    if (constantTimeEquals(key, stored)) room = name;
  }
  return room;
}

}  // namespace korvane
