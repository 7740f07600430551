#include <cstdlib>

#include "platform/home.h"
#include "platform/windows_text.h"

namespace korvane::platform {

std::optional<std::string> homeDirectory() {
  // Wide: a user name outside the ANSI code page must survive.
  const wchar_t* home = ::_wgetenv(L"USERPROFILE");
  if (home == nullptr) return std::nullopt;
  return narrow(home);
}

}  // namespace korvane::platform
