#pragma once

#include <cstdint>
#include <span>

namespace korvane::platform {

// Fills bytes from the system's cryptographic random source. False when it cannot.
bool secureRandom(std::span<uint8_t> bytes);

}  // namespace korvane::platform
