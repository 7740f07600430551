#include "core/ws_connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <iostream>

#include "common/log.h"
#include "common/use_tuple.h"
#include "platform/sockets.h"

namespace korvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr size_t kQueueCapacity = 1000;
constexpr size_t kReadLimit = 1048576;
constexpr size_t kBufferSize = 8192;
// A console whose outbound queue stays full this long has stopped reading.
constexpr auto kStuckAfter = std::chrono::seconds(1);

}  // namespace

wsConnection::wsConnection(beast::tcp_stream stream, std::shared_ptr<Channel> owner)
    : wsSocket(std::move(stream)),
      channel(std::move(owner)),
      inChan(wsSocket.get_executor(), kQueueCapacity),
      outChan(wsSocket.get_executor(), kQueueCapacity) {}

asio::awaitable<void> wsConnection::accept(http::request<http::string_body> req) {
  wsSocket.read_message_max(kReadLimit);
  wsSocket.write_buffer_bytes(kBufferSize);
  wsSocket.auto_fragment(true);
  wsSocket.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.erase(http::field::server); }));
  const auto [ec] = co_await wsSocket.async_accept(req, useTuple);
  if (ec) {
    Error("websocket: ", "升级为websocket失败: [%w]", platform::socketErrorText(ec));
    co_return;
  }
  const std::optional<int64_t> joined = channel->join(shared_from_this());
  if (!joined) {
    // A third console: closed at once, nothing sent, nothing logged.
    beast::get_lowest_layer(wsSocket).close();
    co_return;
  }
  id = *joined;
  const auto executor = wsSocket.get_executor();
  auto self = shared_from_this();
  asio::co_spawn(executor, [self]() { return self->processLoop(); }, asio::detached);
  asio::co_spawn(executor, [self]() { return self->wsReadLoop(); }, asio::detached);
  asio::co_spawn(executor, [self]() { return self->wsWriteLoop(); }, asio::detached);
}

asio::awaitable<void> wsConnection::wsReadLoop() {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    const auto [ec, n] = co_await wsSocket.async_read(buffer, useTuple);
    if (ec) {
      fail(ec, "websocket: 消息读取出现错误: [%w]");
      co_return;
    }
    wsMessage message{wsSocket.got_text() ? 1 : 2,
                      std::make_shared<const Outbound>(Outbound{beast::buffers_to_string(buffer.data()), {}})};
    // A close before it could be queued ends the reader without a line.
    if (co_await inChan.push(std::move(message)) != AsyncQueue<wsMessage>::Push::queued) co_return;
  }
}

asio::awaitable<void> wsConnection::processLoop() {
  // Messages that arrived before a close are still handled: a console may send and close at once.
  for (;;) {
    // The wait is a statement of its own: g++ 12 resumes a loop whose condition awaits at a
    // wrong point once its body makes temporaries.
    const bool more = co_await inChan.waitForItem();
    if (!more) break;
    const wsMessage message = std::move(inChan.front());
    inChan.pop();
    const std::string& payload = message.value->bytes;
    Info("webSocket: ", "接收到消息: [%s]", {payload});
    Result<Envelope> decoded = decodeEnvelope(payload);
    // A text that is no JSON object reaches the dispatcher as an empty one, which drops it.
    Envelope envelope = boost::json::object();
    if (decoded.ok()) {
      envelope = std::move(decoded).value();
    } else {
      std::cout << decoded.status().text() << std::endl;
    }
    // One message at a time, in arrival order; its answer is queued before the next is taken.
    Answer answer = co_await channel->dispatch(std::move(envelope));
    co_await channel->broadcast(std::move(answer));
  }
  Error("websocket: ", "获取消息出现错误: [%w]", kClosedError);
}

asio::awaitable<void> wsConnection::wsWriteLoop() {
  for (;;) {
    const bool more = co_await outChan.waitForItem();  // a statement of its own, as above
    if (!more) break;
    // Everything queued by now goes out before the writer waits again. A message is taken off
    // the queue only once written, so the queue's bound covers the one being written.
    while (!outChan.empty()) {
      if (isClosed) co_return;  // never written after the close signal
      const wsMessage& message = outChan.front();
      const Outbound& out = *message.value;
      Info("webSocket: ", "发送给客户端：[%s]\n", {out.summary.empty() ? out.bytes : out.summary});
      wsSocket.text(message.invokeMethod == 1);
      const auto [ec, n] = co_await wsSocket.async_write(asio::buffer(out.bytes), useTuple);
      if (ec) {
        fail(ec, "发送消息给客户端发生错误: [%w]");
        co_return;
      }
      outChan.pop();
    }
  }
}

asio::awaitable<bool> wsConnection::wsWrite(std::shared_ptr<const Outbound> outbound) {
  if (isClosed) co_return false;
  // Keep the connection alive while this broadcaster waits on it.
  const auto self = shared_from_this();
  wsMessage message{1, std::move(outbound)};
  switch (co_await outChan.push(std::move(message), kStuckAfter)) {
    case AsyncQueue<wsMessage>::Push::queued:
      co_return true;
    case AsyncQueue<wsMessage>::Push::closed:
      co_return false;
    case AsyncQueue<wsMessage>::Push::stuck:
      break;
  }
  // The console has stopped reading: it must not hold up the other console or the boards.
  // Its page sees the connection drop and reloads.
  Error("websocket: ", "客户端未读取消息，关闭连接: [%w]",
        "outbound queue full for 1 s (connection " + std::to_string(id) + ")");
  close();
  co_return false;
}

void wsConnection::fail(const beast::error_code& ec, std::string_view format) {
  Error("websocket: ", format, platform::socketErrorText(ec));
  close();
}

void wsConnection::close() {
  Info("webSocket: ", "关闭连接被调用了");
  // No close frame: the socket goes, and every pending operation on it ends.
  beast::get_lowest_layer(wsSocket).close();
  if (isClosed) return;
  isClosed = true;
  channel->leave(id);
  inChan.close();
  outChan.close();
}

}  // namespace korvane
