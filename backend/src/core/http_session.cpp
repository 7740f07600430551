/*
 * Serves one connection, request by request. A path other than "/ws" gets 404 and a failed upgrade
 * check gets its own status, after which the loop goes on if the connection may stay open. A
 * request that passes hands the stream to a wsConnection and ends the session.
 */
#include "core/http_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/log.h"
#include "common/use_tuple.h"
#include "core/upgrade_check.h"
#include "core/ws_connection.h"

namespace korvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Bounds the header and, separately, the body of a request, in bytes.
constexpr size_t kBufferSize = 8192;

UpgradeRequest upgradeRequestOf(const http::request<http::string_body>& req) {
  UpgradeRequest r{std::string(req.method_string()), std::string(req.target()), {}};
  for (const auto& field : req) r.headers.emplace_back(field.name_string(), field.value());
  return r;
}

// Writes one plain answer; true when the connection stays open for the next request.
asio::awaitable<bool> respond(beast::tcp_stream& stream, const http::request<http::string_body>& req,
                              http::status status, std::string body, bool websocketError) {
  http::response<http::string_body> res(status, req.version());
  if (websocketError) res.set("Sec-WebSocket-Version", "13");
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Sets the length header from the body, so it has to follow the assignment above.
  res.prepare_payload();
  const auto [ec, n] = co_await http::async_write(stream, res, useTuple);
  co_return !ec && res.keep_alive();
}

}  // namespace

asio::awaitable<void> httpSession(tcp::socket socket, std::shared_ptr<Channel> channel) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    // A parser reads one message, so each request gets a new one. The buffer stays outside the
    // loop because a read may already have fetched the start of the next request.
    http::request_parser<http::string_body> parser;
    parser.header_limit(kBufferSize);
    parser.body_limit(kBufferSize);
    // Any error ends the session: the peer closing, malformed HTTP or a request over the limits.
    if (const auto [ec, n] = co_await http::async_read(stream, buffer, parser, useTuple); ec) break;
    http::request<http::string_body> req = parser.release();

    bool open = false;
    if (targetPath(req.target()) != "/ws") {
      open = co_await respond(stream, req, http::status::not_found, "404 page not found\n", false);
    } else if (const UpgradeVerdict verdict = checkUpgrade(upgradeRequestOf(req), channel->token());
               verdict.status != 0) {
      Error("websocket: ", "升级为websocket失败: [%w]", verdict.reason);
      const auto status = static_cast<http::status>(verdict.status);
      open = co_await respond(stream, req, status, std::string(http::obsolete_reason(status)), true);
    } else {
      auto connection = std::make_shared<wsConnection>(std::move(stream), channel);
      co_await connection->accept(std::move(req));
      // Returns past the shutdown below, because the stream has been moved into the connection.
      co_return;
    }
    if (!open) break;
  }
  // The peer may already be gone, so the result of the shutdown does not matter.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace korvane
