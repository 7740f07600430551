#pragma once
// The home folder CTest gives a test program of its own (see CMakeLists). On Windows it comes as
// KORVANE_TEST_USERPROFILE: Wine sets USERPROFILE itself in a program started from Linux, and the
// data directory is taken from it before main runs. So main runs the program again with the
// variable in place (a child keeps the environment its Windows parent gives it).
#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane::test {

// The exit code of this program run again with the test's home folder as USERPROFILE; nothing
// when that is already its home, or no home was given.
inline std::optional<int> rerunWithTestHome() {
  const wchar_t* home = ::_wgetenv(L"KORVANE_TEST_USERPROFILE");
  const wchar_t* current = ::_wgetenv(L"USERPROFILE");
  if (home == nullptr || (current != nullptr && std::wstring(current) == home)) return std::nullopt;
  if (!::SetEnvironmentVariableW(L"USERPROFILE", home)) return 1;
  std::wstring commandLine = ::GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return 1;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace korvane::test
#endif
