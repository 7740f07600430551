#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// The one desktop window that shows the console page, as the action dispatcher sees it.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Each gives the empty text on success, otherwise the error.
  virtual std::string runScript(const std::string& script) = 0;
  virtual std::string openDevTools() = 0;
  virtual std::string closeDevTools() = 0;
};

// The main window handle: absent until the window host has made the window.
std::shared_ptr<MainWindow> mainWindow();
void setMainWindow(std::shared_ptr<MainWindow> window);

// A screen of this PC as the window host lists it: its name, whether it is the primary one, and
// its rectangle in the desktop's coordinates.
struct ScreenArea {
  std::string name;
  bool primary = false;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The room displays' windows of this PC, full screen each, as the actions see them. Absent
// until the window host runs (never without a desktop).
class DisplayWindows {
 public:
  virtual ~DisplayWindows() = default;
  virtual std::vector<ScreenArea> screens() = 0;
  // Opens (or moves) the room's window on the named screen (the primary one when that screen
  // is gone) showing url, titled with roomName; gives the screen it went to, or the error.
  struct Opened {
    std::string screen;
    std::string error;
  };
  virtual Opened open(const std::string& room, const std::string& url, const std::string& roomName,
                      const std::string& screen) = 0;
  // Closes the room's window when there is one; the empty text, or the error.
  virtual std::string close(const std::string& room) = 0;
  // The rooms whose window is open, sorted.
  virtual std::vector<std::string> openRooms() = 0;
};

std::shared_ptr<DisplayWindows> displayWindows();
void setDisplayWindows(std::shared_ptr<DisplayWindows> windows);

// A native modal error box; without a desktop, a line on standard error.
void showErrorBox(const std::string& title, const std::string& message);
void setErrorBox(std::function<void(const std::string& title, const std::string& message)> box);

}  // namespace korvane
