#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/channel.h"
#include "core/listener.h"
#include "platform/status.h"

namespace korvane {

// The I/O thread and what runs on it: the channel's listener, HTTP sessions and connections (and,
// in the process, the UDP link) as coroutines of one io_context; beside it the worker threads that
// run the blocking actions.
class IoThread {
 public:
  explicit IoThread(Dispatch dispatch);
  ~IoThread();

  boost::asio::io_context& io() { return ioc_; }
  Channel& channel() { return *channel_; }

  // Opens the channel's listeners (0 picks a free port) and starts accepting once running.
  // Gives the bound port.
  Result<uint16_t> listen(uint16_t port);
  // Runs the I/O thread's work on the calling thread until stop().
  void run();
  // listen() and, when it succeeds, run() on a thread of its own (tests and tools).
  Result<uint16_t> start(uint16_t port);
  // Closes the listeners and every connection, then ends the I/O and worker threads.
  void stop();

 private:
  // Declared first, ended last: the channel's coroutines may still hold a worker executor.
  boost::asio::thread_pool workers_{2};
  boost::asio::io_context ioc_{1};
  std::shared_ptr<Channel> channel_;
  Listener listener_;
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace korvane
