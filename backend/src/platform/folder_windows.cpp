#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/folder.h"
#include "platform/windows_text.h"

namespace korvane::platform {

std::vector<std::string> openFolder(const std::string& path) {
  // The shell opens the folder itself: no command line, so nothing in the path needs quoting.
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return {};
  // Values up to 32 are error codes; most of them are also system error codes.
  return {"open " + path + ": " + windowsErrorText(code == 0 ? ERROR_OUTOFMEMORY : static_cast<DWORD>(code))};
}

}  // namespace korvane::platform
