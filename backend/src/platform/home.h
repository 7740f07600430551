#pragma once

#include <optional>
#include <string>

namespace korvane::platform {

// The user's home directory as UTF-8 (USERPROFILE on Windows, HOME elsewhere); absent when unset.
std::optional<std::string> homeDirectory();

}  // namespace korvane::platform
