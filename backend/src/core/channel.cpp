/*
 * Holds the registered consoles in a map behind one mutex, runs inbound envelopes and sends
 * answers to every console. dispatch picks the thread an action runs on, and its answer is meant
 * for broadcast. broadcast and stop work on the snapshot registered() takes, so the lock is free
 * while a member waits or closes.
 */
#include "core/channel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.h"

namespace korvane {

namespace asio = boost::asio;

namespace {

constexpr size_t kMaxConnections = 2;

}  // namespace

Channel::Channel(Dispatch dispatch, asio::any_io_executor worker)
    : dispatch_(std::move(dispatch)), worker_(std::move(worker)) {}

std::optional<int64_t> Channel::join(const std::shared_ptr<Member>& member) {
  std::lock_guard lock(registryMutex_);
  // Counted before the check, so a refused join uses up a number: with 1 and 2 registered, the
  // refused one takes 3 and the next admitted gets 4.
  ++maxConnId_;
  if (stopped_ || wsConnAll_.size() >= kMaxConnections) return std::nullopt;
  wsConnAll_.emplace(maxConnId_, member);
  return maxConnId_;
}

void Channel::leave(int64_t id) {
  std::lock_guard lock(registryMutex_);
  wsConnAll_.erase(id);
}

asio::awaitable<void> Channel::broadcast(Answer answer) {
  std::optional<Outbound> message = messageOf(std::move(answer));
  if (!message) co_return;
  const auto shared = std::make_shared<const Outbound>(std::move(*message));
  for (const auto& member : registered()) {
    if (!co_await member->wsWrite(shared)) {
      Error("WebSocket: ", "websocket send message has err [%w]", kClosedError);
    }
  }
}

asio::awaitable<Answer> Channel::dispatch(Envelope receiveData) {
  // On the worker path the lambda only refers to receiveData, which lives in this coroutine's
  // frame until the answer is back.
  if (!dispatch_.blocks(receiveData)) co_return dispatch_.run(receiveData);
  // The answer comes back to this coroutine's own thread.
  co_return co_await asio::co_spawn(
      worker_, [this, &receiveData]() -> asio::awaitable<Answer> { co_return dispatch_.run(receiveData); },
      asio::use_awaitable);
}

void Channel::stop() {
  {
    std::lock_guard lock(registryMutex_);
    // Set before the snapshot is taken, so no join can slip in after it and stay open.
    stopped_ = true;
  }
  for (const auto& member : registered()) member->close();
}

std::vector<std::shared_ptr<Member>> Channel::registered() const {
  std::lock_guard lock(registryMutex_);
  std::vector<std::shared_ptr<Member>> snapshot;
  snapshot.reserve(wsConnAll_.size());
  for (const auto& [id, member] : wsConnAll_) snapshot.push_back(member);
  return snapshot;
}

int64_t Channel::maxConnId() const {
  std::lock_guard lock(registryMutex_);
  return maxConnId_;
}

std::vector<int64_t> Channel::connectionIds() const {
  std::lock_guard lock(registryMutex_);
  std::vector<int64_t> ids;
  for (const auto& [id, member] : wsConnAll_) ids.push_back(id);
  return ids;
}

}  // namespace korvane
