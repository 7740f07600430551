#pragma once

#include <ctime>

namespace korvane::platform {

// The broken-down local time of t, safe on any thread (no shared static result).
std::tm localTime(std::time_t t);

}  // namespace korvane::platform
