#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/channel.h"
#include "core/listener.h"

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

  // A broadcast from any thread, queued on the I/O thread; they go out one after the other in
  // call order.
  void broadcast(Envelope sendData);

 private:
  boost::asio::awaitable<void> broadcastLoop();

  // Declared first, ended last: the channel's coroutines may still hold a worker executor.
  boost::asio::thread_pool workers_{2};
  boost::asio::io_context ioc_{1};
  std::shared_ptr<Channel> channel_;
  Listener listener_;
  std::deque<Envelope> outside_;  // broadcasts from other threads, I/O thread only
  boost::asio::steady_timer outsideReady_{ioc_};
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace korvane
