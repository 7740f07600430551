/*
 * Opens TCP listeners on the two loopback addresses and turns each accepted connection into an
 * HTTP session on the shared channel. Listener::listen must come first, since start launches one
 * accept loop per acceptor it stored. Each loop and the Listener share ownership of the acceptor,
 * and closing the acceptor is the signal that ends the loop. Sessions run as detached coroutines,
 * so a slow one does not delay the next accept.
 */
#include "core/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "common/log.h"
#include "core/http_session.h"
#include "platform/failure.h"
#include "platform/sockets.h"

namespace korvane {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(10);
constexpr auto kLongestPause = std::chrono::seconds(1);

// Errors after which the same accept would fail again at once: the process or the system is out
// of descriptors or memory. The waiting connection stays in the backlog until one is free.
bool outOfResources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

// Every step after the open runs only while ec is clear, so the first error survives to the end
// and step still names the operation that hit it. A failed prepare returns at once with its own
// text. On any failure the shared_ptr is dropped, which closes the socket.
Result<std::shared_ptr<tcp::acceptor>> openAcceptor(asio::io_context& ioc, const asio::ip::address& address,
                                                    uint16_t port) {
  boost::system::error_code ec;
  auto acceptor = std::make_shared<tcp::acceptor>(ioc);
  const tcp::endpoint endpoint(address, port);
  const std::string subject = address.to_string() + ":" + std::to_string(port);
  const char* step = "open";
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) {
    if (const Status prepared = platform::prepareListener(*acceptor); !prepared.ok()) {
      return platform::failed("prepare", subject, prepared.text());
    }
  }
  // Keeps the IPv6 socket from taking IPv4 traffic too, so an IPv4 listener can hold the same
  // port. It has to be set before bind.
  if (!ec && endpoint.protocol() == tcp::v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
  if (!ec) {
    step = "bind";
    acceptor->bind(endpoint, ec);
  }
  if (!ec) {
    step = "listen";
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return platform::failed(step, subject, platform::socketErrorText(ec));
  return acceptor;
}

asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor,
                                 std::function<void(tcp::socket)> accepted) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  std::chrono::steady_clock::duration wait = kFirstPause;
  bool backingOff = false;
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    // The is_open test also catches a close that came during the pause below, when no accept was
    // pending to be aborted.
    if (!acceptor->is_open() || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      if (outOfResources(ec)) {
        // Back off instead of spinning a core on an accept that cannot succeed yet.
        if (!backingOff) Error("websocket: ", "接受连接失败，稍后重试: [%w]", "accept: " + platform::socketErrorText(ec));
        backingOff = true;
        pause.expires_after(wait);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        // Consecutive failures wait 10, 20, 40 ... 640 ms, then 1 s each time; the next accepted
        // connection resets this to 10 ms.
        wait = std::min<std::chrono::steady_clock::duration>(wait * 2, kLongestPause);
      }
      continue;
    }
    backingOff = false;
    wait = kFirstPause;
    // Each message goes out as soon as it is written, not when the previous one is acknowledged.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    accepted(std::move(socket));
  }
}

Listener::Listener(asio::io_context& ioc, std::shared_ptr<Channel> channel)
    : ioc_(ioc), channel_(std::move(channel)) {}

// One working address is enough: a failure is kept in last and reported only if no acceptor was
// opened.
Result<uint16_t> Listener::listen(uint16_t port) {
  Status last;
  for (const char* address : {"127.0.0.1", "::1"}) {
    Result<std::shared_ptr<tcp::acceptor>> opened = openAcceptor(ioc_, asio::ip::make_address(address), port);
    if (!opened.ok()) {
      last = opened.status();
      continue;
    }
    // Both loopback listeners share the port the first one got.
    if (port == 0) port = opened.value()->local_endpoint().port();
    acceptors_.push_back(std::move(opened).value());
  }
  if (acceptors_.empty()) return last;
  return port;
}

void Listener::start() {
  for (const auto& acceptor : acceptors_) {
    asio::co_spawn(ioc_,
                   acceptLoop(acceptor,
                              [channel = channel_](tcp::socket socket) {
                                const auto executor = socket.get_executor();
                                asio::co_spawn(executor, httpSession(std::move(socket), channel), asio::detached);
                              }),
                   asio::detached);
  }
}

void Listener::close() {
  for (const auto& acceptor : acceptors_) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  }
}

}  // namespace korvane
