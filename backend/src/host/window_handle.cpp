#include <iostream>
#include <mutex>

#include "host/window_host.h"

namespace korvane {

namespace {

std::mutex handleMutex;
std::shared_ptr<MainWindow> window;
std::function<void(const std::string&, const std::string&)> errorBox;

}  // namespace

std::shared_ptr<MainWindow> mainWindow() {
  std::lock_guard lock(handleMutex);
  return window;
}

void setMainWindow(std::shared_ptr<MainWindow> w) {
  std::lock_guard lock(handleMutex);
  window = std::move(w);
}

void setErrorBox(std::function<void(const std::string&, const std::string&)> box) {
  std::lock_guard lock(handleMutex);
  errorBox = std::move(box);
}

void showErrorBox(const std::string& title, const std::string& message) {
  std::function<void(const std::string&, const std::string&)> box;
  {
    std::lock_guard lock(handleMutex);
    box = errorBox;
  }
  if (box) {
    box(title, message);
    return;
  }
  std::cerr << title << ": " << message << std::endl;
}

}  // namespace korvane
