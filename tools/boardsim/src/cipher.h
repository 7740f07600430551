#pragma once
// AES-CBC with PKCS#7 under a per-project key: the project identifier's characters
// overwrite the leading bytes of the shared base key.

#include <array>
#include <optional>
#include <string_view>

#include "frame.h"

namespace boardsim {

using Block = std::array<std::uint8_t, 16>;

struct CipherSettings {
  Block baseKey;
  Block iv;
};

// 32 hex digits; throws std::invalid_argument naming the setting and the value.
Block parseBlock(std::string_view name, std::string_view value);

// The compiled-in KORVANE_AES_KEY / KORVANE_AES_IV, each overridden by an environment
// variable of the same name.
CipherSettings settingsFromEnvironment();

// Throws std::invalid_argument when the identifier gives no AES key size (over 16
// characters and neither 24 nor 32).
Bytes projectKey(const Block& baseKey, std::string_view projectId);

Bytes encrypt(const CipherSettings& settings, std::string_view projectId, ByteView plain);

// Nothing when the ciphertext is not whole blocks or the padding is wrong.
std::optional<Bytes> decrypt(const CipherSettings& settings, std::string_view projectId, ByteView cipher);

}  // namespace boardsim
