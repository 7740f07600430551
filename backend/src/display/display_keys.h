#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace korvane {

// One random key of 128 bits per room (32 hex digits), the only thing that lets a display see
// its room. Kept in a file readable by the user alone: {"<room>":"<key>",...}.
class DisplayKeys {
 public:
  explicit DisplayKeys(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file means no keys yet. A malformed one is a failure and leaves
  // no keys (new ones replace it as rooms ask).
  Status load();

  // The room's key, made and stored when it has none yet.
  Result<std::string> keyOf(const std::string& room);
  // Replaces the room's key; the old one stops counting once the file holds the new one.
  Result<std::string> renew(const std::string& room);

  // The room a key belongs to, compared with every key in time that depends on lengths alone.
  std::optional<std::string> roomOf(std::string_view key) const;

 private:
  Result<std::string> storeNewKey(const std::string& room);

  const std::string path_;
  mutable std::mutex mutex_;  // the I/O thread checks keys while a worker renews one
  std::map<std::string, std::string> keys_;
};

}  // namespace korvane
