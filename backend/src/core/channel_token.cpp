#include "core/channel_token.h"

#include <array>

#include "platform/files.h"
#include "platform/random.h"

namespace korvane {

Result<std::string> makeChannelToken() {
  std::array<uint8_t, 16> bytes{};
  if (Status drawn = platform::secureRandom(bytes); !drawn.ok()) return drawn;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

Status writeChannelToken(const std::string& path, const std::string& token) {
  return platform::writeUserOnlyFile(path, token);
}

}  // namespace korvane
