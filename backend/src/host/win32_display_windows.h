#pragma once
// Windows only: the room displays on this PC's screens, each a browser's app window of its own
// (Edge, else Chrome) on a profile folder per room, full screen on the screen chosen.

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "common/log.h"
#include "common/window_handle.h"

namespace korvane {

class Win32DisplayWindows : public DisplayWindows {
 public:
  // profileRoot: the folder that holds each room's profile folder.
  Win32DisplayWindows(std::string profileRoot, Logger& logger) : profileRoot_(std::move(profileRoot)), logger_(logger) {}
  ~Win32DisplayWindows() override { closeAll(); }
  Win32DisplayWindows(const Win32DisplayWindows&) = delete;
  Win32DisplayWindows& operator=(const Win32DisplayWindows&) = delete;

  std::vector<ScreenArea> screens() override;
  Opened open(const std::string& room, const std::string& url, const std::string& roomName,
              const std::string& screen) override;
  std::string close(const std::string& room) override;
  std::vector<std::string> openRooms() override;
  // Ends every display's browser (the host quits).
  void closeAll();

 private:
  struct Browser {
    HANDLE process = nullptr;
    DWORD processId = 0;
  };
  static void end(const Browser& browser);

  const std::string profileRoot_;
  Logger& logger_;
  std::mutex mutex_;  // the actions' worker threads and the host's quit
  std::map<std::string, Browser> browsers_;
};

}  // namespace korvane
