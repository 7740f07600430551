/*
 * Starts an installed Edge or Chrome on a given profile folder and steers its page window from
 * outside, by process identifier and window title. A start leaves a process handle and identifier
 * in AppWindow, and each later show, hide or visibility test looks the window up afresh instead of
 * keeping its handle. A small record in the profile folder lets the next run recognise a browser
 * that outlived this one. closeLeftOver belongs before the first show, because a start writes its
 * own record to the same file. A browser that exits by itself must be reported through ended(), or
 * the object goes on treating it as running.
 */
#include "host/win32_app_window.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "common/paths.h"
#include "host/app_window_command.h"
#include "platform/files.h"
#include "platform/windows_text.h"

namespace korvane {

namespace {

constexpr const wchar_t* kPageTitle = L"Korvane";
// The browser this host started, so that the next start can end one left behind: its process
// identifier and creation time (identifiers are reused, creation times are not).
constexpr const char* kBrowserRecord = "korvane-browser.txt";

bool isFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The default value of App Paths\<exe>, in the user's key and then the machine's 64-bit view.
std::wstring appPath(const wchar_t* exe) {
  const std::wstring key = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  for (const auto& [root, view] : {std::pair{HKEY_CURRENT_USER, DWORD{0}}, std::pair{HKEY_LOCAL_MACHINE, DWORD{RRF_SUBKEY_WOW6464KEY}}}) {
    // RRF_RT_REG_SZ takes an expandable value too, expanded.
    wchar_t value[MAX_PATH * 2];
    // The size is in bytes and the call overwrites it, so each root begins with a fresh one.
    DWORD size = sizeof value;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | view, nullptr, value,
                       &size) != ERROR_SUCCESS) {
      continue;
    }
    std::wstring path(value);
    // Some installers store the path in quotes.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    // A registered path whose file is gone does not end the search: the next root is tried, then
    // findBrowser's folders.
    if (isFile(path)) return path;
  }
  return {};
}

std::wstring environment(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  return value != nullptr ? value : L"";
}

// App Paths, then the install folders the browser's own installer uses.
std::wstring findBrowser(const wchar_t* exe, const std::vector<std::wstring>& folders) {
  if (std::wstring found = appPath(exe); !found.empty()) return found;
  for (const std::wstring& folder : folders) {
    // With ProgramFiles(x86) unset, the folder arrives as "\Microsoft\Edge\Application", which
    // Windows would look up from the root of the current drive.
    if (folder.empty() || folder.front() == L'\\') continue;  // an unset variable
    const std::wstring path = folder + L"\\" + exe;
    if (isFile(path)) return path;
  }
  return {};
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

// Called by EnumWindows for each top-level window; TRUE goes on to the next one, FALSE ends the
// search. Owned windows such as dialogs are passed over, so that only a main window can match.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || ::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  wchar_t title[16];
  // The buffer cuts a title to 15 characters. That is enough, because a longer title still cannot
  // equal the 7 characters of kPageTitle.
  if (::GetWindowTextW(window, title, 16) > 0 && std::wstring(title) == kPageTitle) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// EnumWindows reports hidden windows too, which is how a page put away by hide() is found again.
// The result is null while no window of the process has the page's title yet.
HWND pageWindowOf(DWORD processId) {
  WindowSearch search{processId, nullptr};
  ::EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

ULONGLONG creationTime(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // Joins the two halves into one comparable number: high 1 and low 5 give 4294967296 + 5 =
  // 4294967301. A failed query gives 0 instead.
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Asks the page's window to close (the browser ends with its last window), then ends the
// process when it is still there.
void endBrowser(HANDLE process, DWORD processId) {
  if (const HWND window = pageWindowOf(processId)) ::PostMessageW(window, WM_CLOSE, 0, 0);
  // A process that has already exited satisfies the wait at once. One that ignores the request
  // costs up to two waits of 5000 ms, the second because TerminateProcess returns before the
  // process is gone.
  if (::WaitForSingleObject(process, kBrowserCloseWaitMs) == WAIT_TIMEOUT) {
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, kBrowserCloseWaitMs);
  }
}

}  // namespace

std::string findAppBrowser() {
  const std::wstring programs = environment(L"ProgramFiles");
  const std::wstring programs32 = environment(L"ProgramFiles(x86)");
  const std::wstring local = environment(L"LOCALAPPDATA");
  std::wstring found = findBrowser(
      L"msedge.exe", {programs32 + L"\\Microsoft\\Edge\\Application", programs + L"\\Microsoft\\Edge\\Application"});
  if (found.empty()) {
    found = findBrowser(L"chrome.exe",
                        {programs + L"\\Google\\Chrome\\Application", programs32 + L"\\Google\\Chrome\\Application",
                         local + L"\\Google\\Chrome\\Application"});
  }
  return platform::narrow(found);
}

AppWindow::AppWindow(std::string pageUrl, std::string profileDir, Logger& logger)
    : pageUrl_(std::move(pageUrl)), profileDir_(std::move(profileDir)), logger_(logger) {}

AppWindow::~AppWindow() {
  // Only the handle is released here; the browser itself runs on unless close() was called before.
  if (process_ != nullptr) ::CloseHandle(process_);
}

void AppWindow::closeLeftOver() {
  const Result<std::string> record = platform::readWholeFile(joinPath(profileDir_, kBrowserRecord));
  if (!record.ok()) return;
  std::istringstream fields(record.value());
  DWORD processId = 0;
  ULONGLONG created = 0;
  // The record is one line, "<process identifier> <creation time>", as start() writes it. If
  // either number cannot be read, nothing is touched.
  if (!(fields >> processId >> created)) return;
  const HANDLE process =
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return;
  // The creation time must match, since the identifier may by now belong to an unrelated program.
  // The zero wait then tells a running process from one that has exited but whose object still
  // exists.
  if (creationTime(process) == created && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    logger_.Printf("closing the browser an earlier run left on the console's profile (process %d)",
                   {static_cast<long>(processId)});
    endBrowser(process, processId);
  }
  ::CloseHandle(process);
}

Status AppWindow::start() {
  const std::string browser = findAppBrowser();
  if (browser.empty()) return Status::failure("console window", "neither Microsoft Edge nor Google Chrome is installed");
  // The folder has to exist before the record can be written into it.
  if (Status made = platform::makeDirectories(profileDir_, 0700); !made.ok()) return made;
  // The command line carries the channel token: it is never logged.
  std::wstring commandLine = platform::widen(windowsCommandLine(browser, appWindowArguments(pageUrl_, profileDir_)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into its command line, so it gets the string's own writable buffer
  // and not a constant.
  if (!::CreateProcessW(platform::widen(browser).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return Status::failure("console window: start " + browser, platform::windowsErrorText(::GetLastError()));
  }
  ::CloseHandle(started.hThread);
  // From here on the object owns the process handle; ended() or the destructor closes it.
  process_ = started.hProcess;
  processId_ = started.dwProcessId;
  // It may take the foreground: the operator asked for it.
  ::AllowSetForegroundWindow(processId_);
  logger_.Printf("console window started: %s (process %d)", {browser, static_cast<long>(processId_)});
  const std::string record = std::to_string(processId_) + " " + std::to_string(creationTime(process_)) + "\n";
  // A record that cannot be written does not fail the start: the window works, but a later run
  // could not find this browser if it were left behind.
  if (Status kept = platform::writeFile(joinPath(profileDir_, kBrowserRecord), record, 0600); !kept.ok()) {
    logger_.Printf("browser record not written: %s", {kept.text()});
  }
  return {};
}

HWND AppWindow::window() const {
  return process_ != nullptr ? pageWindowOf(processId_) : nullptr;
}

// Success means that the browser was started or is running, not that its window is already
// visible.
Status AppWindow::show() {
  if (process_ == nullptr) return start();
  // Still opening: its window comes up by itself.
  const HWND page = window();
  // A minimised window needs SW_RESTORE to come back, while SW_SHOW reveals one that hide() put
  // away.
  if (page == nullptr) return {};
  ::ShowWindow(page, ::IsIconic(page) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(page);
  return {};
}

void AppWindow::hide() {
  if (const HWND page = window()) ::ShowWindow(page, SW_HIDE);
}

bool AppWindow::shown() const {
  const HWND page = window();
  // Windows still counts a minimised window as visible, hence the separate test for it.
  return page != nullptr && ::IsWindowVisible(page) && !::IsIconic(page);
}

void AppWindow::close() {
  if (process_ == nullptr) return;
  // The handle is needed for the wait, so ended() comes last. The record goes once the browser has
  // been dealt with, leaving nothing for the next run to look for.
  endBrowser(process_, processId_);
  (void)platform::removeFile(joinPath(profileDir_, kBrowserRecord));
  ended();
}

// Leaves the record file in place. That does no harm, since closeLeftOver compares the creation
// time before it acts.
void AppWindow::ended() {
  if (process_ != nullptr) ::CloseHandle(process_);
  process_ = nullptr;
  processId_ = 0;
}

}  // namespace korvane
