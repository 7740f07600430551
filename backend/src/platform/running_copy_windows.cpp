#include <windows.h>

#include "platform/running_copy.h"
#include "platform/tray_request_windows.h"

namespace korvane::platform {

bool askRunningCopyToShow() {
  const HWND tray = ::FindWindowW(kTrayWindowClass, nullptr);
  if (tray == nullptr) return false;
  // The operator started this copy, so it may hand the foreground on: the console window
  // comes to the front rather than flashing in the taskbar.
  DWORD owner = 0;
  ::GetWindowThreadProcessId(tray, &owner);
  ::AllowSetForegroundWindow(owner);
  DWORD_PTR answer = 0;
  const LRESULT sent = ::SendMessageTimeoutW(tray, ::RegisterWindowMessageW(kTrayRequestMessage), kShowConsole, 0,
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &answer);
  return sent != 0 && answer == static_cast<DWORD_PTR>(kTrayRequestTaken);
}

}  // namespace korvane::platform
