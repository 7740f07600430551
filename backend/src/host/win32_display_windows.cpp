/*
 * Keeps at most one browser process per room, each on its own profile folder and placed on a
 * chosen monitor. Opening lists the monitors, picks one, ends the room's earlier browser and
 * starts a new one, whose handle goes into a map keyed by room. That map is shared between
 * threads, so the methods that use it hold the mutex throughout, waits included. An entry owns its
 * process handle: whoever ends the browser or finds it gone must also drop the entry.
 */
#include "host/win32_display_windows.h"

#include "common/paths.h"
#include "host/app_window_command.h"
#include "host/display_placement.h"
#include "host/win32_app_window.h"
#include "platform/files.h"
#include "platform/windows_text.h"

namespace korvane {

namespace {

// Called once per monitor while screens() waits, so the vector on its stack stays valid. A monitor
// that cannot be queried is left out and the listing goes on.
BOOL CALLBACK listMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM parameter) {
  auto* screens = reinterpret_cast<std::vector<ScreenArea>*>(parameter);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& r = info.rcMonitor;
  // Position and size come from the edges: a 1920 wide monitor to the left of the primary has left
  // -1920 and right 0, so its width is 0 - (-1920) = 1920.
  screens->push_back({platform::narrow(info.szDevice), (info.dwFlags & MONITORINFOF_PRIMARY) != 0, static_cast<int>(r.left),
                      static_cast<int>(r.top), static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)});
  return TRUE;
}

// Unlike the console's search this checks no title: each unowned top-level window of the process
// is asked to close, and TRUE keeps the enumeration going to the last.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM parameter) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(parameter) && ::GetWindow(window, GW_OWNER) == nullptr) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

bool running(HANDLE process) {
  return process != nullptr && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

}  // namespace

std::vector<ScreenArea> Win32DisplayWindows::screens() {
  std::vector<ScreenArea> listed;
  ::EnumDisplayMonitors(nullptr, nullptr, listMonitor, reinterpret_cast<LPARAM>(&listed));
  return listed;
}

// Closes the handle as its last step, so the caller must remove the map entry afterwards and not
// use it again. The callers hold the mutex, and a browser that does not react keeps them here for
// up to two waits.
void Win32DisplayWindows::end(const Browser& browser) {
  // Its windows asked to close (the browser ends with its last one), then the process ended.
  ::EnumWindows(closeWindowOf, static_cast<LPARAM>(browser.processId));
  if (::WaitForSingleObject(browser.process, kBrowserCloseWaitMs) == WAIT_TIMEOUT) {
    ::TerminateProcess(browser.process, 0);
    ::WaitForSingleObject(browser.process, kBrowserCloseWaitMs);
  }
  ::CloseHandle(browser.process);
}

// Returns the chosen screen's name with an empty error, or an empty name with the reason. The
// checks before the lock leave a display that is already open untouched when they fail.
DisplayWindows::Opened Win32DisplayWindows::open(const std::string& room, const std::string& url,
                                                 const std::string& /*roomName: the page titles its window*/,
                                                 const std::string& screen) {
  const std::optional<ScreenArea> area = placeDisplay(screens(), screen);
  if (!area) return {{}, "no screen"};
  if (profileRoot_.empty()) return {{}, "no local application data folder for the browser's profile"};
  const std::string browser = findAppBrowser();
  if (browser.empty()) return {{}, "neither Microsoft Edge nor Google Chrome is installed"};
  std::lock_guard lock(mutex_);
  // A window already open moves by starting again where it is asked for.
  if (const auto it = browsers_.find(room); it != browsers_.end()) {
    // The old browser has to be gone first because the new one uses the same profile, and Edge and
    // Chrome hand a second start on a busy profile to the running process. If a later step fails,
    // the room is left without a display.
    end(it->second);
    browsers_.erase(it);
  }
  const std::string profile = joinPath(profileRoot_, displayProfileName(room));
  if (Status made = platform::makeDirectories(profile, 0700); !made.ok()) return {{}, made.text()};
  // The command line carries the room's key: never logged.
  std::wstring commandLine = platform::widen(windowsCommandLine(browser, displayWindowArguments(url, profile, *area)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(platform::widen(browser).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return {{}, "start " + browser + ": " + platform::windowsErrorText(::GetLastError())};
  }
  ::CloseHandle(started.hThread);
  ::AllowSetForegroundWindow(started.dwProcessId);
  browsers_[room] = {started.hProcess, started.dwProcessId};
  logger_.Printf("display window of room %s on screen %s (process %d)",
                 {room, area->name, static_cast<long>(started.dwProcessId)});
  return {area->name, {}};
}

std::string Win32DisplayWindows::close(const std::string& room) {
  std::lock_guard lock(mutex_);
  const auto it = browsers_.find(room);
  // A room without a display gives the same empty result as one that was closed.
  if (it == browsers_.end()) return {};
  end(it->second);
  browsers_.erase(it);
  logger_.Printf("display window of room %s closed", {room});
  return {};
}

// Also tidies the map: displays whose process has exited are removed while the rooms are listed.
std::vector<std::string> Win32DisplayWindows::openRooms() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> rooms;
  for (auto it = browsers_.begin(); it != browsers_.end();) {
    // Closed on its own (Alt+F4): forgotten.
    if (!running(it->second.process)) {
      ::CloseHandle(it->second.process);
      // erase already returns the following entry, so this branch must not advance the iterator
      // again.
      it = browsers_.erase(it);
      continue;
    }
    rooms.push_back(it->first);
    ++it;
  }
  return rooms;
}

void Win32DisplayWindows::closeAll() {
  std::lock_guard lock(mutex_);
  // The browsers are ended one after another. Clearing the map drops the closed handles, so the
  // destructor's second call finds nothing to do.
  for (const auto& [room, browser] : browsers_) end(browser);
  browsers_.clear();
}

}  // namespace korvane
