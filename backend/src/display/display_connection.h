#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/async_queue.h"
#include "display/display_hub.h"

namespace korvane {

// One keyed display: receives its room's state, sends nothing. Its writer, reader and pinger run
// as coroutines on the I/O thread; close() ends all three.
class DisplayConnection : public DisplayMember, public std::enable_shared_from_this<DisplayConnection> {
 public:
  DisplayConnection(boost::beast::tcp_stream stream, std::shared_ptr<DisplayHub> hub, Admission admission,
                    std::string room, std::string key, bool network);

  // Completes the upgrade of req, joins the hub (which sends the room's state) and starts the tasks.
  boost::asio::awaitable<void> accept(boost::beast::http::request<boost::beast::http::empty_body> req);

  void send(std::shared_ptr<const std::string> state) override;
  void close() override;

 private:
  using Clock = std::chrono::steady_clock;

  boost::asio::awaitable<void> readLoop();
  boost::asio::awaitable<void> writeLoop();
  boost::asio::awaitable<void> pingLoop();
  boost::asio::awaitable<void> watchWrite(uint64_t write);
  // Drops the display for reason (logged as a refusal of its address).
  void drop(const std::string& reason);

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::shared_ptr<DisplayHub> hub_;
  Admission admission_;
  const std::string room_;
  const std::string key_;
  const bool network_;
  std::shared_ptr<const std::string> pending_;  // the latest state not yet written
  Wakeup wake_;
  boost::asio::steady_timer pingTimer_;
  std::optional<Clock::time_point> unanswered_;  // the first ping since the last pong
  uint64_t writes_ = 0;                          // writes begun
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace korvane
