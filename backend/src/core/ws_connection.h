#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "common/async_queue.h"
#include "core/channel.h"

namespace korvane {

// One queued WebSocket message: the data-message type (1 text, 2 binary) and its bytes, shared
// by every connection a broadcast reaches.
struct wsMessage {
  int invokeMethod = 1;
  std::shared_ptr<const Outbound> value;
};

// One console connection: its reader, processor and writer run as coroutines on the I/O thread
// and meet through the two queues; close() ends all three.
class wsConnection : public Member, public std::enable_shared_from_this<wsConnection> {
 public:
  wsConnection(boost::beast::tcp_stream stream, std::shared_ptr<Channel> channel);

  // Completes the upgrade of req; on success joins the channel and starts the three tasks, or
  // closes at once when the channel refuses (two consoles are connected).
  boost::asio::awaitable<void> accept(boost::beast::http::request<boost::beast::http::string_body> req);

  boost::asio::awaitable<bool> wsWrite(std::shared_ptr<const Outbound> message) override;
  void close() override;

 private:
  boost::asio::awaitable<void> wsReadLoop();
  boost::asio::awaitable<void> processLoop();
  boost::asio::awaitable<void> wsWriteLoop();
  // The one failure path of the socket tasks: log what failed and why, then close.
  void fail(const boost::beast::error_code& ec, std::string_view format);

  boost::beast::websocket::stream<boost::beast::tcp_stream> wsSocket;
  std::shared_ptr<Channel> channel;
  AsyncQueue<wsMessage> inChan;
  AsyncQueue<wsMessage> outChan;
  bool isClosed = false;
  int64_t id = 0;
};

}  // namespace korvane
