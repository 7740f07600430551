#include <windows.h>

#include "platform/console.h"

namespace korvane::platform {

namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  ::SetEvent(stopEvent);
  // After a close, log-off or shut-down the system ends the process once this returns: give the
  // main thread the time to end it first, as it does after Ctrl+C.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) ::Sleep(5000);
  return TRUE;
}

}  // namespace

void prepareConsole() {
  // A GUI program has no console of its own: the one it was started from, if any, gives it
  // Ctrl+C and Ctrl+Break.
  ::AttachConsole(ATTACH_PARENT_PROCESS);
  // Log lines and messages are UTF-8 bytes.
  ::SetConsoleOutputCP(CP_UTF8);
  stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void waitForStopRequest() {
  if (stopEvent != nullptr) ::WaitForSingleObject(stopEvent, INFINITE);
}

}  // namespace korvane::platform
