#pragma once

#include <boost/json/object.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane {

struct wsConnection;

// Receives every decoded inbound envelope (absent for JSON null), on the sender's processor task.
using EnvelopeHandler = std::function<void(const std::optional<boost::json::object>&)>;

// The console channel: a WebSocket server on loopback, its connection registry and broadcast.
class Channel : public std::enable_shared_from_this<Channel> {
 public:
  static std::shared_ptr<Channel> create(EnvelopeHandler handler);
  ~Channel();

  // The per-start token an upgrade with an Origin must carry; set before listening.
  void setToken(std::string token) { token_ = std::move(token); }
  const std::string& token() const { return token_; }

  // Opens the listeners on 127.0.0.1 and ::1 (0 picks a free port). Gives the bound port, or 0
  // when no listener could be opened.
  uint16_t listen(uint16_t port);
  // Serves on the calling task until stop().
  void run();
  // listen() and run() on a task of its own (tests and tools).
  uint16_t start(uint16_t port);
  // Closes the listeners and every connection and waits for the connection tasks to end.
  void stop();

  // Encodes sendData once and queues the same bytes on every registered connection.
  void broadcast(const std::optional<boost::json::object>& sendData);

  int64_t maxConnId() const;
  std::vector<int64_t> connectionIds() const;

  // Internal, for the connection tasks.
  struct Impl;
  void onUpgraded(const std::shared_ptr<wsConnection>& connection);
  void unregister(int64_t id);
  void dispatch(const std::optional<boost::json::object>& envelope) const { handler_(envelope); }
  void taskStarted();
  void taskEnded();

 private:
  explicit Channel(EnvelopeHandler handler);
  // The registered connections, taken under the registry lock and used without it.
  std::vector<std::shared_ptr<wsConnection>> registered() const;

  EnvelopeHandler handler_;
  std::string token_;
  std::unique_ptr<Impl> impl_;
  std::thread server_;

  mutable std::mutex registryMutex_;  // guards wsConnAll_, maxConnId_, stopping_
  std::map<int64_t, std::shared_ptr<wsConnection>> wsConnAll_;
  int64_t maxConnId_ = 0;
  bool stopping_ = false;

  std::mutex tasksMutex_;
  std::condition_variable tasksDone_;
  int liveTasks_ = 0;
};

// The process's channel, dispatching to invokeActionMethod.
Channel& processChannel();

// Serves the process's channel on the port of address (":31001"); returns only when serving ends
// or no listener could be opened.
void StartWebsocket(std::string_view address, std::string token);

void BroadcastAllWebsocketClient(const std::optional<boost::json::object>& sendData);

}  // namespace korvane
