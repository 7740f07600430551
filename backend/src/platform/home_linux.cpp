#include <cstdlib>

#include "platform/home.h"

namespace korvane::platform {

std::optional<std::string> homeDirectory() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before any task exists.
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

}  // namespace korvane::platform
