#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/answer.h"
#include "core/json.h"

namespace korvane {

// The text of the error a write to a closed connection gives.
inline constexpr const char* kClosedError = "连接已经关闭";

// A registered console connection as the shared state sees it.
class Member {
 public:
  virtual ~Member() = default;
  // Queues one text message, waiting while the outbound queue is full; false when the connection
  // is closed, or has just been closed for not reading.
  virtual boost::asio::awaitable<bool> wsWrite(std::shared_ptr<const Outbound> message) = 0;
  virtual void close() = 0;
};

// What the channel does with an inbound envelope.
struct Dispatch {
  // Runs the action and gives its answer, to be broadcast (or none).
  std::function<Answer(const Envelope& receiveData)> run;
  // True when run may block (files, the window, child processes): it then runs on a worker
  // thread and the I/O thread goes on meanwhile.
  std::function<bool(const Envelope& receiveData)> blocks;
};

// The console channel's shared state: the connection registry, join and leave, and the broadcast.
// It never touches a socket.
class Channel {
 public:
  // worker runs the blocking actions.
  Channel(Dispatch dispatch, boost::asio::any_io_executor worker);

  // The per-start token every upgrade must carry.
  void setToken(std::string token) { token_ = std::move(token); }
  const std::string& token() const { return token_; }

  // Counts the upgrade and registers member under the new identifier; nothing when two consoles
  // are already registered (or the channel has stopped).
  std::optional<int64_t> join(const std::shared_ptr<Member>& member);
  void leave(int64_t id);

  // Encodes the answer once (unless its action did) and queues the same bytes on every registered
  // connection, one after the other; a closed one is logged and skipped.
  boost::asio::awaitable<void> broadcast(Answer answer);
  boost::asio::awaitable<void> broadcast(Envelope sendData) { return broadcast(Answer(std::move(sendData))); }

  // Runs the dispatcher for one inbound envelope (on the worker when it blocks).
  boost::asio::awaitable<Answer> dispatch(Envelope receiveData);

  // Refuses further joins and closes every registered connection.
  void stop();

  int64_t maxConnId() const;
  std::vector<int64_t> connectionIds() const;

 private:
  // The registered connections, taken under the registry lock and used without it.
  std::vector<std::shared_ptr<Member>> registered() const;

  Dispatch dispatch_;
  boost::asio::any_io_executor worker_;
  std::string token_;

  // Guards the registry: the I/O thread changes it, tests and tools read it from theirs.
  mutable std::mutex registryMutex_;
  std::map<int64_t, std::shared_ptr<Member>> wsConnAll_;
  int64_t maxConnId_ = 0;
  bool stopped_ = false;
};

}  // namespace korvane
