#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/failure.h"
#include "platform/folder.h"
#include "platform/windows_text.h"

namespace korvane::platform {

Status openFolder(const std::string& path) {
  // The shell opens the folder itself: no command line, so nothing in the path needs quoting.
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return {};
  // Values up to 32 are error codes; most of them are also system error codes.
  return failed("open", path, windowsErrorText(code == 0 ? ERROR_OUTOFMEMORY : static_cast<DWORD>(code)));
}

}  // namespace korvane::platform
