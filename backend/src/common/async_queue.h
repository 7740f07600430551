#pragma once

#include <algorithm>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace korvane {

// One waiting coroutine and the call that resumes it. On the executor's own thread the waiter
// runs at once, inside notify(), up to its next wait: a hand-over costs no trip through the
// event loop (each such trip polls the sockets once more).
class Wakeup {
 public:
  explicit Wakeup(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  template <typename Token>
  auto wait(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) { waiting_.emplace(std::move(handler)); }, token);
  }

  void notify() {
    if (!waiting_) return;
    auto handler = std::move(*waiting_);
    waiting_.reset();
    boost::asio::dispatch(executor_, [handler = std::move(handler)]() mutable { std::move(handler)(); });
  }

 private:
  boost::asio::any_io_executor executor_;
  std::optional<boost::asio::any_completion_handler<void()>> waiting_;
};

// A bounded queue between coroutines of one I/O thread. Producers wait while it is full,
// the one consumer while it is empty; handing an item over wakes no thread. Not for use from
// other threads: everything runs on the executor's one thread, so nothing here takes a lock.
template <typename T>
class AsyncQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Push { queued, closed, stuck };

  AsyncQueue(boost::asio::any_io_executor executor, size_t capacity)
      : executor_(std::move(executor)), capacity_(capacity), itemReady_(executor_) {}

  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  bool closed() const { return closed_; }

  // Queues item, waiting for room. With stuckAfter, gives up once the queue has been full that
  // long without the consumer taking anything (stuck), so that one slow consumer cannot hold a
  // producer for ever.
  boost::asio::awaitable<Push> push(T item, std::optional<Clock::duration> stuckAfter = std::nullopt) {
    while (!closed_ && items_.size() >= capacity_) {
      const Clock::time_point deadline = stuckAfter ? *fullSince_ + *stuckAfter : Clock::time_point::max();
      if (Clock::now() >= deadline) co_return Push::stuck;
      boost::asio::steady_timer room(executor_, deadline);
      roomWaiters_.push_back(&room);
      co_await room.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      std::erase(roomWaiters_, &room);
    }
    if (closed_) co_return Push::closed;
    items_.push_back(std::move(item));
    if (items_.size() == capacity_) fullSince_ = Clock::now();
    itemReady_.notify();
    co_return Push::queued;
  }

  // Waits while the queue is empty and open. True when an item is there (also after a close:
  // what was queued before it can still be taken), false when closed and empty.
  boost::asio::awaitable<bool> waitForItem() {
    while (items_.empty() && !closed_) co_await itemReady_.wait(boost::asio::use_awaitable);
    co_return !items_.empty();
  }

  T& front() { return items_.front(); }

  // Removes the front item; a waiting producer gets its room.
  void pop() {
    items_.pop_front();
    fullSince_.reset();
    wakeProducers();
  }

  // Ends the queue: producers fail, the consumer drains what is left.
  void close() {
    closed_ = true;
    itemReady_.notify();
    wakeProducers();
  }

 private:
  void wakeProducers() {
    // Each woken producer checks again and takes itself off the list.
    for (boost::asio::steady_timer* waiter : roomWaiters_) waiter->cancel();
  }

  boost::asio::any_io_executor executor_;
  const size_t capacity_;
  std::deque<T> items_;
  bool closed_ = false;
  std::optional<Clock::time_point> fullSince_;  // set exactly while the queue is full
  Wakeup itemReady_;                            // the consumer's wait
  std::vector<boost::asio::steady_timer*> roomWaiters_;
};

}  // namespace korvane
