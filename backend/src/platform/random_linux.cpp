/*
 * Fills the span from getrandom, which may deliver fewer bytes than asked: each pass drops the
 * filled front until nothing is left. An empty span succeeds without a call.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/random.h"

namespace korvane::platform {

Status secureRandom(std::span<uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::getrandom(bytes.data(), bytes.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("getrandom", "", errnoText(errno));
    if (n == 0) return failed("getrandom", "", "no bytes");
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace korvane::platform
