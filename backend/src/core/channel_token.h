#pragma once

#include <string>

namespace korvane {

// 128 bits from the system's secure random source as 32 lowercase hex digits.
std::string makeChannelToken();

// Writes the token to path, readable and writable by the user only. False on failure.
bool writeChannelToken(const std::string& path, const std::string& token);

}  // namespace korvane
