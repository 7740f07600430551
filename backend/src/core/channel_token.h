#pragma once

#include <string>

namespace korvane {

// 128 bits from the system's secure random source as 32 lowercase hex digits.
std::string makeChannelToken();

// Writes the token to path, readable and writable by the user only. Gives the empty text, or the
// step that failed with the path and the system's reason.
[[nodiscard]] std::string writeChannelToken(const std::string& path, const std::string& token);

}  // namespace korvane
