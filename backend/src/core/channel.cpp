#include "core/channel.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <future>
#include <iostream>

#include "common/log.h"
#include "core/bounded_queue.h"
#include "core/dispatcher.h"
#include "core/json.h"
#include "core/upgrade_check.h"
#include "platform/sockets.h"

namespace korvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kQueueCapacity = 1000;
constexpr size_t kReadLimit = 1048576;
constexpr size_t kBufferSize = 8192;
constexpr int kMaxConnections = 2;
constexpr const char* kClosedError = "连接已经关闭";

}  // namespace

// One queued WebSocket message: the data-message type (1 text, 2 binary) and its bytes, shared
// by every connection a broadcast reaches.
struct wsMessage {
  int invokeMethod;
  std::shared_ptr<const std::string> value;
};

struct wsConnection : std::enable_shared_from_this<wsConnection> {
  wsConnection(beast::tcp_stream stream, std::shared_ptr<Channel> owner)
      : wsSocket(std::move(stream)), channel(std::move(owner)) {}

  websocket::stream<beast::tcp_stream> wsSocket;
  BoundedQueue<wsMessage> inChan{kQueueCapacity};
  BoundedQueue<wsMessage> outChan{kQueueCapacity};
  std::mutex mutex;  // guards isClosed
  bool isClosed = false;
  int64_t id = 0;
  std::shared_ptr<Channel> channel;
};

namespace {

struct IoResult {
  beast::error_code ec;
  bool text = false;
};

// Runs one asynchronous operation of the connection on its strand and waits for it, so that the
// connection's tasks can be plain blocking loops while every socket access stays on the strand.
template <typename Start>
IoResult awaitOnStrand(wsConnection& c, Start start) {
  std::promise<IoResult> done;
  auto result = done.get_future();
  asio::dispatch(c.wsSocket.get_executor(), [&] {
    start([&](beast::error_code ec, size_t) { done.set_value({ec, c.wsSocket.got_text()}); });
  });
  return result.get();
}

// The close signal: queues closed, connection out of the registry. Runs once per connection.
void close(wsConnection& c) {
  Info("webSocket: ", "关闭连接被调用了");
  asio::post(c.wsSocket.get_executor(), [self = c.shared_from_this()] {
    beast::error_code ignored;
    beast::get_lowest_layer(self->wsSocket).socket().close(ignored);
  });
  std::lock_guard lock(c.mutex);
  if (c.isClosed) return;
  c.isClosed = true;
  c.channel->unregister(c.id);
  c.inChan.close();
  c.outChan.close();
}

bool wsWrite(wsConnection& c, wsMessage message) {
  return c.outChan.push(std::move(message));
}

// Messages that arrived before the close are still handled: a console may send and close at once.
std::optional<wsMessage> wsRead(wsConnection& c) {
  return c.inChan.popRemaining();
}

void wsReadLoop(const std::shared_ptr<wsConnection>& c) {
  for (;;) {
    beast::flat_buffer buffer;
    const IoResult r = awaitOnStrand(*c, [&](auto handler) { c->wsSocket.async_read(buffer, handler); });
    if (r.ec) {
      Error("websocket: ", "websocket: 消息读取出现错误: [%w]", r.ec.message());
      close(*c);
      return;
    }
    auto payload = std::make_shared<const std::string>(beast::buffers_to_string(buffer.data()));
    if (!c->inChan.push({r.text ? 1 : 2, std::move(payload)})) return;
  }
}

void processLoop(const std::shared_ptr<wsConnection>& c) {
  while (auto message = wsRead(*c)) {
    const std::string& payload = *message->value;
    Info("webSocket: ", "接收到消息: [%s]", {payload});
    DecodedEnvelope decoded = decodeEnvelope(payload);
    if (!decoded.error.empty()) std::cout << decoded.error << std::endl;
    c->channel->dispatch(decoded.map);
  }
  Error("websocket: ", "获取消息出现错误: [%w]", kClosedError);
}

void wsWriteLoop(const std::shared_ptr<wsConnection>& c) {
  while (auto message = c->outChan.pop()) {
    Info("webSocket: ", "发送给客户端：[%s]\n", {*message->value});
    const IoResult r = awaitOnStrand(*c, [&](auto handler) {
      c->wsSocket.text(message->invokeMethod == 1);
      c->wsSocket.async_write(asio::buffer(*message->value), handler);
    });
    if (r.ec) {
      Error("websocket: ", "发送消息给客户端发生错误: [%w]", r.ec.message());
      close(*c);
      return;
    }
  }
}

UpgradeRequest upgradeRequestOf(const http::request<http::string_body>& req) {
  UpgradeRequest r{std::string(req.method_string()), std::string(req.target()), {}};
  for (const auto& field : req) r.headers.emplace_back(field.name_string(), field.value());
  return r;
}

// One HTTP connection: answers requests until it is upgraded on "/ws" or closed.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Channel> channel)
      : stream_(std::move(socket)), channel_(std::move(channel)) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->doRead(); });
  }

 private:
  void doRead() {
    parser_.emplace();
    parser_->header_limit(kBufferSize);
    parser_->body_limit(kBufferSize);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    http::request<http::string_body> req = parser_->release();
    if (targetPath(req.target()) != "/ws") {
      respond(req, http::status::not_found, "404 page not found\n", false);
      return;
    }
    const UpgradeVerdict verdict = checkUpgrade(upgradeRequestOf(req), channel_->token());
    if (verdict.status != 0) {
      Error("websocket: ", "升级为websocket失败: [%w]", verdict.error);
      respond(req, static_cast<http::status>(verdict.status),
              std::string(http::obsolete_reason(static_cast<http::status>(verdict.status))), true);
      return;
    }
    upgrade(req);
  }

  void respond(const http::request<http::string_body>& req, http::status status, std::string body,
               bool websocketError) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    if (websocketError) res->set("Sec-WebSocket-Version", "13");
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->set("X-Content-Type-Options", "nosniff");
    res->keep_alive(req.keep_alive());
    res->body() = std::move(body);
    res->prepare_payload();
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      if (!ec && res->keep_alive()) {
        self->doRead();
        return;
      }
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  void upgrade(const http::request<http::string_body>& req) {
    auto connection = std::make_shared<wsConnection>(std::move(stream_), channel_);
    websocket::stream<beast::tcp_stream>& ws = connection->wsSocket;
    ws.read_message_max(kReadLimit);
    ws.write_buffer_bytes(kBufferSize);
    ws.auto_fragment(true);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.erase(http::field::server); }));
    ws.async_accept(req, [connection](beast::error_code ec) {
      if (ec) {
        Error("websocket: ", "升级为websocket失败: [%w]", ec.message());
        return;
      }
      connection->channel->onUpgraded(connection);
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Channel> channel_;
};

}  // namespace

struct Channel::Impl {
  asio::io_context ioc{1};
  std::vector<tcp::acceptor> acceptors;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
};

namespace {

void doAccept(tcp::acceptor& acceptor, const std::shared_ptr<Channel>& channel, asio::io_context& ioc) {
  acceptor.async_accept(asio::make_strand(ioc),
                        [&acceptor, channel, &ioc](beast::error_code ec, tcp::socket socket) {
                          if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
                          if (!ec) std::make_shared<HttpSession>(std::move(socket), channel)->run();
                          doAccept(acceptor, channel, ioc);
                        });
}

}  // namespace

std::shared_ptr<Channel> Channel::create(EnvelopeHandler handler) {
  return std::shared_ptr<Channel>(new Channel(std::move(handler)));
}

Channel::Channel(EnvelopeHandler handler) : handler_(std::move(handler)), impl_(std::make_unique<Impl>()) {}

Channel::~Channel() {
  try {
    stop();
  } catch (...) {  // a destructor must not throw; the process is ending anyway
  }
}

uint16_t Channel::listen(uint16_t port) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    beast::error_code ec;
    tcp::acceptor acceptor(impl_->ioc);
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
      // Exclusive on Windows: there the plain address reuse would let another socket share it.
      if (const std::string error = platform::prepareListener(acceptor.native_handle()); !error.empty())
        continue;
    }
    if (!ec && endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    // Both loopback listeners share the port the first one got.
    if (port == 0) port = acceptor.local_endpoint().port();
    impl_->acceptors.push_back(std::move(acceptor));
  }
  if (impl_->acceptors.empty()) return 0;
  for (tcp::acceptor& acceptor : impl_->acceptors) doAccept(acceptor, shared_from_this(), impl_->ioc);
  return port;
}

void Channel::run() {
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->ioc.run();
}

uint16_t Channel::start(uint16_t port) {
  const uint16_t bound = listen(port);
  if (bound != 0) server_ = std::thread([this] { run(); });
  return bound;
}

void Channel::stop() {
  if (!server_.joinable()) return;
  asio::post(impl_->ioc, [this] {
    for (tcp::acceptor& acceptor : impl_->acceptors) {
      beast::error_code ignored;
      acceptor.close(ignored);
    }
  });
  {
    {
      std::lock_guard lock(registryMutex_);
      stopping_ = true;
    }
    // Connections must be gone before the context their streams belong to.
    for (const auto& connection : registered()) close(*connection);
  }
  {
    std::unique_lock lock(tasksMutex_);
    tasksDone_.wait(lock, [this] { return liveTasks_ == 0; });
  }
  impl_->work.reset();
  impl_->ioc.stop();
  server_.join();
  // Pending handlers hold the channel; destroying the context releases them.
  impl_.reset();
}

void Channel::onUpgraded(const std::shared_ptr<wsConnection>& connection) {
  {
    std::lock_guard lock(registryMutex_);
    ++maxConnId_;
    if (stopping_ || wsConnAll_.size() >= kMaxConnections) {
      // A third console is refused: closed at once, nothing sent, nothing logged.
      beast::error_code ignored;
      beast::get_lowest_layer(connection->wsSocket).socket().close(ignored);
      return;
    }
    connection->id = maxConnId_;
    wsConnAll_.emplace(connection->id, connection);
  }
  for (auto* task : {&processLoop, &wsReadLoop, &wsWriteLoop}) {
    taskStarted();
    std::thread([task, self = connection]() mutable {
      Channel* owner = self->channel.get();
      task(self);
      // Let go of the connection first: stop() may return as soon as the count drops.
      self.reset();
      owner->taskEnded();
    }).detach();
  }
}

void Channel::unregister(int64_t id) {
  std::lock_guard lock(registryMutex_);
  wsConnAll_.erase(id);
}

void Channel::taskStarted() {
  std::lock_guard lock(tasksMutex_);
  ++liveTasks_;
}

void Channel::taskEnded() {
  std::lock_guard lock(tasksMutex_);
  if (--liveTasks_ == 0) tasksDone_.notify_all();
}

void Channel::broadcast(const std::optional<boost::json::object>& sendData) {
  if (!sendData || sendData->empty()) return;
  const auto bytes = std::make_shared<const std::string>(encodeJson(*sendData));
  for (const auto& connection : registered()) {
    if (!wsWrite(*connection, {1, bytes})) {
      Error("WebSocket: ", "websocket send message has err [%w]", kClosedError);
    }
  }
}

std::vector<std::shared_ptr<wsConnection>> Channel::registered() const {
  std::lock_guard lock(registryMutex_);
  std::vector<std::shared_ptr<wsConnection>> snapshot;
  snapshot.reserve(wsConnAll_.size());
  for (const auto& [id, connection] : wsConnAll_) snapshot.push_back(connection);
  return snapshot;
}

int64_t Channel::maxConnId() const {
  std::lock_guard lock(registryMutex_);
  return maxConnId_;
}

std::vector<int64_t> Channel::connectionIds() const {
  std::lock_guard lock(registryMutex_);
  std::vector<int64_t> ids;
  for (const auto& [id, connection] : wsConnAll_) ids.push_back(id);
  return ids;
}

Channel& processChannel() {
  static const std::shared_ptr<Channel> channel = Channel::create(&invokeActionMethod);
  return *channel;
}

void StartWebsocket(std::string_view address, std::string token) {
  uint16_t port = 0;
  const std::string_view digits = address.substr(address.rfind(':') + 1);
  std::from_chars(digits.data(), digits.data() + digits.size(), port);
  Channel& channel = processChannel();
  channel.setToken(std::move(token));
  if (channel.listen(port) == 0) return;
  channel.run();
}

void BroadcastAllWebsocketClient(const std::optional<boost::json::object>& sendData) {
  processChannel().broadcast(sendData);
}

}  // namespace korvane
