/*
 * Answers from the environment and the effective user id. A display variable that is set but empty
 * counts as unset.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/session.h"

namespace korvane::platform {

bool hasDesktop() {
  const char* x11 = std::getenv("DISPLAY");              // NOLINT(concurrency-mt-unsafe)
  const char* wayland = std::getenv("WAYLAND_DISPLAY");  // NOLINT(concurrency-mt-unsafe)
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool runsAsSuperuser() {
  return ::geteuid() == 0;
}

}  // namespace korvane::platform
