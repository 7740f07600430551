/*
 * Fills the whole span with one BCryptGenRandom call.
 */
#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include "platform/failure.h"
#include "platform/random.h"
#include "platform/windows_text.h"

namespace korvane::platform {

Status secureRandom(std::span<uint8_t> bytes) {
  // The null algorithm handle goes with the system-preferred flag.
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (BCRYPT_SUCCESS(status)) return {};
  // The NTSTATUS is printed as unsigned decimal, so 0xC000000D reads 3221225485.
  return failed("BCryptGenRandom", "", "status " + std::to_string(static_cast<unsigned long>(status)));
}

}  // namespace korvane::platform
