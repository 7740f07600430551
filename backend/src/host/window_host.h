#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/log.h"

namespace korvane {

// The one desktop window that shows the console page.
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

// A native modal error box; without a desktop, a line on standard error.
void showErrorBox(const std::string& title, const std::string& message);
void setErrorBox(std::function<void(const std::string& title, const std::string& message)> box);

// Runs the desktop side of the program on the main thread until it ends; gives an error text when
// it ended by failure. Without a desktop window (KORVANE_HEADLESS=1, no display, or no window host
// built) it waits for SIGINT or SIGTERM. SIGINT and SIGTERM end the window host too (exit code 0).
std::optional<std::string> createWindow(Logger& mainLogger);

// Called before any task starts, so that the stop signals reach only the main thread's wait.
void prepareWindowHost();

// Waits for a stop request kept by prepareWindowHost: SIGINT or SIGTERM; on Windows Ctrl+C,
// Ctrl+Break or the console's close.
void waitForStopSignal();

// Everything but the window: waits for SIGINT or SIGTERM, then gives no error.
std::optional<std::string> runHeadless();

}  // namespace korvane
