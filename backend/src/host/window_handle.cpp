/*
 * Holds the process-wide window handle and error box behind one mutex, so any thread may set or
 * use them. Callers get copies taken under the lock and work with them after it is released.
 */
#include <iostream>
#include <mutex>

#include "host/window_host.h"

namespace korvane {

namespace {

// Function-local, so that a host may install its box during static initialisation.
struct HandleState {
  std::mutex mutex;
  std::shared_ptr<MainWindow> window;
  std::function<void(const std::string&, const std::string&)> errorBox;
};

HandleState& state() {
  static HandleState s;
  return s;
}

}  // namespace

std::shared_ptr<MainWindow> mainWindow() {
  std::lock_guard lock(state().mutex);
  // The returned copy shares ownership, so the window outlives a later setMainWindow for as long
  // as the caller holds it.
  return state().window;
}

void setMainWindow(std::shared_ptr<MainWindow> w) {
  std::lock_guard lock(state().mutex);
  state().window = std::move(w);
}

void setErrorBox(std::function<void(const std::string&, const std::string&)> box) {
  std::lock_guard lock(state().mutex);
  state().errorBox = std::move(box);
}

void showErrorBox(const std::string& title, const std::string& message) {
  std::function<void(const std::string&, const std::string&)> box;
  {
    // The box is copied and then called unlocked: a modal box would otherwise hold the mutex while
    // open, and one that calls back into these functions would deadlock.
    std::lock_guard lock(state().mutex);
    box = state().errorBox;
  }
  if (box) {
    box(title, message);
    return;
  }
  std::cerr << title << ": " << message << std::endl;
}

}  // namespace korvane
