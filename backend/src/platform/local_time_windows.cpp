/*
 * Converts through localtime_s, which fills a tm the caller provides.
 */
#include "platform/local_time.h"

namespace korvane::platform {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace korvane::platform
