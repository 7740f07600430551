#pragma once

#include <cstdint>
#include <span>

#include "platform/status.h"

namespace korvane::platform {

// Fills bytes from the system's cryptographic random source.
Status secureRandom(std::span<uint8_t> bytes);

}  // namespace korvane::platform
