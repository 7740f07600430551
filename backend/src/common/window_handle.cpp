#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string_view>

#include "common/window_handle.h"
#include "platform/message_box.h"

namespace korvane {

namespace {

// Function-local, so that a host may install its box during static initialisation.
struct HandleState {
  std::mutex mutex;
  std::shared_ptr<MainWindow> window;
  std::shared_ptr<DisplayWindows> displays;
  std::function<void(const std::string&, const std::string&)> errorBox;
};

HandleState& state() {
  static HandleState s;
  return s;
}

}  // namespace

std::shared_ptr<MainWindow> mainWindow() {
  std::lock_guard lock(state().mutex);
  return state().window;
}

void setMainWindow(std::shared_ptr<MainWindow> w) {
  std::lock_guard lock(state().mutex);
  state().window = std::move(w);
}

std::shared_ptr<DisplayWindows> displayWindows() {
  std::lock_guard lock(state().mutex);
  return state().displays;
}

void setDisplayWindows(std::shared_ptr<DisplayWindows> windows) {
  std::lock_guard lock(state().mutex);
  state().displays = std::move(windows);
}

void setErrorBox(std::function<void(const std::string&, const std::string&)> box) {
  std::lock_guard lock(state().mutex);
  state().errorBox = std::move(box);
}

void showErrorBox(const std::string& title, const std::string& message) {
  std::function<void(const std::string&, const std::string&)> box;
  {
    std::lock_guard lock(state().mutex);
    box = state().errorBox;
  }
  if (box) {
    box(title, message);
    return;
  }
  // Without a desktop no one could close a box: the text goes to standard error.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing sets the environment while Korvane runs.
  const char* headless = std::getenv("KORVANE_HEADLESS");
  if (headless != nullptr && std::string_view(headless) == "1") {
    std::cerr << title << ": " << message << std::endl;
    return;
  }
  platform::nativeErrorBox(title, message);
}

}  // namespace korvane
