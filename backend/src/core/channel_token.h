#pragma once

#include <string>

#include "platform/status.h"

namespace korvane {

// 128 bits from the system's secure random source as 32 lowercase hex digits.
Result<std::string> makeChannelToken();

// Writes the token to path, readable and writable by the user only.
Status writeChannelToken(const std::string& path, const std::string& token);

}  // namespace korvane
