#include "host/qt_gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>

namespace korvane {

std::string onGuiThread(const std::function<std::string()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return "the window host is not running";
  // Already on the GUI thread, fn runs directly: queued, it could not start while this thread
  // waited for it.
  if (QThread::currentThread() == app->thread()) return fn();
  // Shared with the queued call, so the promise still exists if fn finishes after the wait below
  // has given up.
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = done->get_future();
  if (!QMetaObject::invokeMethod(
          app, [done, fn] { done->set_value(fn()); }, Qt::QueuedConnection)) {
    return "the window host did not take the request";
  }
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return "the window host did not answer within 5 s";
  }
  return result.get();
}

}  // namespace korvane
