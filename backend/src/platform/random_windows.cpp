#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include "platform/random.h"

namespace korvane::platform {

bool secureRandom(std::span<uint8_t> bytes) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace korvane::platform
