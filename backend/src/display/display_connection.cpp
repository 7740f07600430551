#include "display/display_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "common/use_tuple.h"

namespace korvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kPingEvery = std::chrono::seconds(10);
constexpr auto kPongWithin = std::chrono::seconds(30);
// A display whose one write has not gone out in this long has stopped reading (as a console
// whose queue stays full).
constexpr auto kStuckAfter = std::chrono::seconds(1);
// A display sends nothing; anything longer than a control frame's payload ends it at once.
constexpr size_t kReadLimit = 125;
constexpr size_t kBufferSize = 8192;
constexpr int kSendBuffer = 64 * 1024;
constexpr auto kHandshakeWithin = std::chrono::seconds(5);

}  // namespace

DisplayConnection::DisplayConnection(beast::tcp_stream stream, std::shared_ptr<DisplayHub> hub,
                                     Admission admission, std::string room, std::string key, bool network)
    : ws_(std::move(stream)),
      hub_(std::move(hub)),
      admission_(std::move(admission)),
      room_(std::move(room)),
      key_(std::move(key)),
      network_(network),
      wake_(ws_.get_executor()),
      pingTimer_(ws_.get_executor()) {}

asio::awaitable<void> DisplayConnection::accept(http::request<http::empty_body> req) {
  // The stream's own timer for the handshake; pings and stuck writes are this class's.
  beast::get_lowest_layer(ws_).expires_never();
  // A few states' worth: a display that stops reading holds little of the system's memory, and
  // a write waits (and the display is dropped) once those are unread.
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::send_buffer_size(kSendBuffer), ignored);
  ws_.set_option(websocket::stream_base::timeout{kHandshakeWithin, websocket::stream_base::none(), false});
  ws_.read_message_max(kReadLimit);
  ws_.write_buffer_bytes(kBufferSize);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.erase(http::field::server); }));
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) unanswered_.reset();
  });
  if (const auto [ec] = co_await ws_.async_accept(req, useTuple); ec) co_return;
  const auto self = shared_from_this();
  hub_->join(self, room_, key_, network_);
  const auto executor = ws_.get_executor();
  asio::co_spawn(
      executor, [self]() { return self->readLoop(); }, asio::detached);
  asio::co_spawn(
      executor, [self]() { return self->writeLoop(); }, asio::detached);
  asio::co_spawn(
      executor, [self]() { return self->pingLoop(); }, asio::detached);
}

void DisplayConnection::send(std::shared_ptr<const std::string> state) {
  if (closed_) return;
  pending_ = std::move(state);
  wake_.notify();
}

asio::awaitable<void> DisplayConnection::readLoop() {
  beast::flat_buffer buffer;
  // Control frames (pong, close) are handled inside the read; a data frame completes it.
  const auto [ec, n] = co_await ws_.async_read(buffer, useTuple);
  if (closed_) co_return;
  if (!ec) {
    drop("a display sent a message");
  } else if (ec == websocket::error::message_too_big) {
    drop("a display sent a message");
  } else {
    close();
  }
}

asio::awaitable<void> DisplayConnection::writeLoop() {
  while (!closed_) {
    if (!pending_) {
      co_await wake_.wait(asio::use_awaitable);
      continue;
    }
    const std::shared_ptr<const std::string> state = std::move(pending_);
    pending_.reset();
    writing_ = true;
    const uint64_t write = ++writes_;
    asio::co_spawn(
        ws_.get_executor(), [self = shared_from_this(), write] { return self->watchWrite(write); },
        asio::detached);
    ws_.text(true);
    const auto [ec, n] = co_await ws_.async_write(asio::buffer(*state), useTuple);
    writing_ = false;
    if (ec) {
      close();
      co_return;
    }
  }
}

asio::awaitable<void> DisplayConnection::watchWrite(uint64_t write) {
  asio::steady_timer timer(ws_.get_executor(), kStuckAfter);
  co_await timer.async_wait(useTuple);
  if (!closed_ && writing_ && writes_ == write) drop("a display stopped reading");
}

asio::awaitable<void> DisplayConnection::pingLoop() {
  while (!closed_) {
    pingTimer_.expires_after(kPingEvery);
    co_await pingTimer_.async_wait(useTuple);
    if (closed_) co_return;
    if (unanswered_ && Clock::now() - *unanswered_ >= kPongWithin) {
      drop("a display gave no pong within 30 s");
      co_return;
    }
    if (!unanswered_) unanswered_ = Clock::now();
    if (const auto [ec] = co_await ws_.async_ping({}, useTuple); ec) {
      close();
      co_return;
    }
  }
}

void DisplayConnection::drop(const std::string& reason) {
  hub_->refuse(admission_.address(), reason);
  // A reset, not the rest of what waits in the send buffer: nothing stale is delivered.
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::linger(true, 0), ignored);
  close();
}

void DisplayConnection::close() {
  // No close frame: the socket goes, and every pending operation on it ends.
  beast::get_lowest_layer(ws_).close();
  if (closed_) return;
  closed_ = true;
  pending_.reset();
  pingTimer_.cancel();
  wake_.notify();
  hub_->leave(this);
}

}  // namespace korvane
