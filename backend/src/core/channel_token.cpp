/*
 * Draws a random token as hex text, and stores a token in a file through the platform layer.
 */
#include "core/channel_token.h"

#include <array>

#include "common/text.h"
#include "platform/files.h"
#include "platform/random.h"

namespace korvane {

Result<std::string> makeChannelToken() {
  std::array<uint8_t, 16> bytes{};
  // A failed draw returns here, so the zeroed array never becomes a token.
  if (Status drawn = platform::secureRandom(bytes); !drawn.ok()) return drawn;
  std::string token;
  for (const uint8_t b : bytes) appendHexByte(token, b);
  return token;
}

Status writeChannelToken(const std::string& path, const std::string& token) {
  return platform::writeUserOnlyFile(path, token);
}

}  // namespace korvane
