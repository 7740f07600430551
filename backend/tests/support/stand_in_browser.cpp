// A stand-in for msedge.exe in the Windows host's tests: appends its command line (UTF-8, one
// line per start) to launches.txt beside itself, then shows a window titled "Korvane", as the
// console page's app window is, until that window is closed.
#include <windows.h>

#include "support/record_command_line.h"

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
  korvane::test::recordCommandLine(L"launches.txt");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"StandInBrowser";
  ::RegisterClassW(&windowClass);
  const HWND window = ::CreateWindowExW(0, L"StandInBrowser", L"Korvane", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 640, 360, nullptr, nullptr, instance, nullptr);
  ::ShowWindow(window, show);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
