#pragma once
// Windows only: the console page in Edge's app window (Chrome when there is no Edge), a browser
// process of its own on Korvane's own profile folder.

#include <windows.h>

#include <string>

#include "common/log.h"
#include "platform/status.h"

namespace korvane {

// How long a browser asked to close is given before its process is ended.
inline constexpr DWORD kBrowserCloseWaitMs = 5000;

// Edge through App Paths (the user's, then the machine's 64-bit view), then its usual install
// folders, then Chrome the same way; empty when neither is there. Never the default browser.
std::string findAppBrowser();

// The browser process that shows the console, and its window titled "Korvane".
class AppWindow {
 public:
  AppWindow(std::string pageUrl, std::string profileDir, Logger& logger);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // A browser left on this profile by an earlier run (a crash, an upgrade) holds a page with a
  // dead token: it is ended before the first start.
  void closeLeftOver();

  // Brings the window to the front, starting the browser when it does not run.
  Status show();
  // Hides the window; the page runs on.
  void hide();
  // Whether the window is on the screen (not hidden, not minimised).
  bool shown() const;
  // Closes the browser that this started and waits for it to end.
  void close();

  // The running browser's process, for the host's wait; nullptr when none runs.
  HANDLE process() const { return process_; }
  // After the process has ended: forgets it, so that the next show starts it again.
  void ended();

 private:
  Status start();
  HWND window() const;

  std::string pageUrl_;
  std::string profileDir_;
  Logger& logger_;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
};

}  // namespace korvane
