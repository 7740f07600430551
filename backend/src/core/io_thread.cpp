#include "core/io_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <future>

#include "common/log.h"

namespace korvane {

namespace asio = boost::asio;

IoThread::IoThread(Dispatch dispatch)
    : channel_(std::make_shared<Channel>(std::move(dispatch), workers_.get_executor())),
      listener_(ioc_, channel_) {}

IoThread::~IoThread() {
  try {
    stop();
  } catch (...) {  // a destructor must not throw; the process is ending anyway
  }
}

Result<uint16_t> IoThread::listen(uint16_t port) {
  Result<uint16_t> bound = listener_.listen(port);
  if (bound.ok()) listener_.start();
  return bound;
}

void IoThread::run() {
  auto work = asio::make_work_guard(ioc_);
  // The log lines of a batch of ready handlers go out in one write, before the thread waits.
  constexpr int kBatch = 64;
  HoldLogLines(true);
  while (ioc_.run_one() != 0) {
    for (int i = 0; i < kBatch && ioc_.poll_one() != 0; ++i) {
    }
    FlushLogLines();
  }
  HoldLogLines(false);
}

Result<uint16_t> IoThread::start(uint16_t port) {
  Result<uint16_t> bound = listen(port);
  if (bound.ok()) thread_ = std::thread([this] { run(); });
  return bound;
}

void IoThread::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (thread_.joinable()) {
    std::promise<void> closed;
    asio::post(ioc_, [&] {
      listener_.close();
      channel_->stop();
      closed.set_value();
    });
    closed.get_future().wait();
    // Blocking actions in progress finish before the context their answers go back to.
    workers_.join();
    ioc_.stop();
    thread_.join();
  } else {
    workers_.join();
  }
}

}  // namespace korvane
