#pragma once
// Broadcasts from a test's or tool's own thread: each is posted onto the I/O thread and they go
// out one after the other in call order, as the UDP link's forwarding loop sends them in the
// program. Unbounded: only for tests and tools that hand over a known number of messages.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <memory>

#include "core/io_thread.h"

namespace korvane::test {

class OutsideBroadcaster {
 public:
  explicit OutsideBroadcaster(IoThread& io) : io_(io), state_(std::make_shared<State>(io.io())) {
    boost::asio::co_spawn(io_.io(), loop(state_, &io_.channel()), boost::asio::detached);
  }

  void broadcast(Envelope sendData) {
    boost::asio::post(io_.io(), [state = state_, sendData = std::move(sendData)]() mutable {
      state->pending.push_back(std::move(sendData));
      state->ready.cancel();
    });
  }

 private:
  // Lives as long as the loop or a posted hand-over needs it; used on the I/O thread only.
  struct State {
    explicit State(boost::asio::io_context& ioc) : ready(ioc) {}
    std::deque<Envelope> pending;
    boost::asio::steady_timer ready;
  };

  static boost::asio::awaitable<void> loop(std::shared_ptr<State> state, Channel* channel) {
    for (;;) {
      while (state->pending.empty()) {
        state->ready.expires_at(std::chrono::steady_clock::time_point::max());
        co_await state->ready.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      }
      Envelope next = std::move(state->pending.front());
      state->pending.pop_front();
      co_await channel->broadcast(std::move(next));
    }
  }

  IoThread& io_;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::test
