#pragma once

#include <functional>
#include <memory>
#include <string>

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

// A native modal error box; without a desktop, a line on standard error.
void showErrorBox(const std::string& title, const std::string& message);
void setErrorBox(std::function<void(const std::string& title, const std::string& message)> box);

}  // namespace korvane
