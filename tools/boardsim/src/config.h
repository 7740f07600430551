#pragma once
// The simulator's JSON configuration (format in README.md).

#include <filesystem>
#include <string_view>
#include <vector>

#include "board.h"

namespace boardsim {

// Throws std::runtime_error naming the offending member and value.
std::vector<BoardConfig> parseConfig(std::string_view json);
std::vector<BoardConfig> loadConfig(const std::filesystem::path& file);

}  // namespace boardsim
