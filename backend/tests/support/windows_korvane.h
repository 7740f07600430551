#pragma once
// Windows only: Korvane.exe started from a test program as an operator starts it, and the files
// it writes, read back as bytes.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "common/paths.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace korvane::test {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& file) {
  std::string text;
  if (Result<std::string> read = platform::readWholeFile(utf8FromPath(file)); read.ok()) text = std::move(read).value();
  return text;
}

inline std::string todaysLogName() {
  const std::tm tm = platform::localTime(std::time(nullptr));
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d.log", &tm);
  return name;
}

// Korvane.exe beside this program's build folder, started with its own USERPROFILE.
class KorvaneExe {
 public:
  // Headless unless told otherwise: the tray host and its console window are the Windows host
  // tests' business.
  explicit KorvaneExe(const fs::path& home, bool headless = true) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path exe = fs::path(self).parent_path() / KORVANE_EXE_RELATIVE;
    // This environment, with the home folder replaced and the desktop window left out.
    std::wstring block;
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* v = current; *v != L'\0'; v += std::wcslen(v) + 1) {
      const std::wstring entry(v);
      if (_wcsnicmp(v, L"USERPROFILE=", 12) == 0 || _wcsnicmp(v, L"KORVANE_HEADLESS=", 17) == 0) continue;
      block += entry + L'\0';
    }
    ::FreeEnvironmentStringsW(current);
    block += L"USERPROFILE=" + home.wstring() + L'\0';
    if (headless) block += std::wstring(L"KORVANE_HEADLESS=1") + L'\0';
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Its own process group, so that Ctrl+Break reaches it alone.
    started_ = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(), nullptr,
                                &startup, &process_);
    if (started_) ::CloseHandle(process_.hThread);
  }
  ~KorvaneExe() {
    if (started_ && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 99);
      // Gone before the next copy starts: the single-instance guard would refuse it.
      ::WaitForSingleObject(process_.hProcess, 20000);
    }
    if (started_) ::CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }

  // Its exit code once it has ended within the limit, or -1.
  long waitForExit(std::chrono::milliseconds limit) {
    if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }
  // Ctrl+Break, as a console window's user would stop it; then its exit code (-1 when it did not
  // end). Absent when there is no console to send it through (Wine without a terminal).
  std::optional<long> stop() {
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_.dwProcessId)) return std::nullopt;
    return waitForExit(std::chrono::seconds(20));
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};


// How often the text occurs in the file.
inline size_t countIn(const fs::path& file, const std::string& needle) {
  const std::string text = readBytes(file);
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}


}  // namespace korvane::test
