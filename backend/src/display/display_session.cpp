/*
 * Carries one accepted connection through a loop of HTTP requests, all read from the same stream
 * and buffer. A request is either answered by respond or serveFile, whose result says whether the
 * connection may carry another, or, as a valid upgrade with a known key, moves the stream and its
 * admission into a DisplayConnection. Refusals are reported to the hub under the admission's
 * address. The file name and type functions decide what a path may reach and how it is labelled.
 */
#include "display/display_session.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <utility>

#include "common/use_tuple.h"
#include "core/upgrade_check.h"
#include "display/display_connection.h"

namespace korvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The refusal texts in displayHttpSession spell out this limit and the header time as "8 KiB" and
// "5 s"; change them together.
constexpr size_t kHeaderLimit = 8192;
constexpr auto kHeadersWithin = std::chrono::seconds(5);
// A peer that does not take an answer in this long holds a place no longer.
constexpr auto kAnswerWithin = std::chrono::seconds(10);
constexpr std::string_view kSocketPath = "/ws";

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// host:port of the address the connection came in on, as a browser writes it in a URL.
std::string hostOf(const tcp::endpoint& local) {
  // An IPv6 address needs brackets, or its colons would run into the port's: ::1 on port 8080
  // gives "[::1]:8080".
  const std::string address = local.address().to_string();
  const std::string host = local.address().is_v6() ? "[" + address + "]" : address;
  return host + ":" + std::to_string(local.port());
}

// Headers of every answer: the page loads only its own files, connects back only to this
// listener, and never names its address (with the key) to another site.
template <typename Body>
void secure(http::response<Body>& res, const std::string& host) {
  // The host is taken from the local endpoint, not from the request, so no text sent by the peer
  // ends up in this header.
  res.set("Content-Security-Policy",
          "default-src 'self'; connect-src 'self' ws://" + host + "; frame-ancestors 'none'");
  res.set("Referrer-Policy", "no-referrer");
  // The browser must go by the type given, so a script whose ending displayContentType does not
  // know would not run.
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::cache_control, "no-cache");
}

// The stream and request are held by reference across the suspension, so the caller must await
// this at once and keep both alive.
asio::awaitable<bool> respond(beast::tcp_stream& stream, const http::request<http::empty_body>& req,
                              http::status status, const std::string& host) {
  http::response<http::string_body> res(status, req.version());
  secure(res, host);
  if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET");
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  // A refused request ends its connection; a file not found does not.
  res.keep_alive(req.keep_alive() && status == http::status::not_found);
  res.body() = std::string(http::obsolete_reason(status)) + "\n";
  // Sets Content-Length from the body, so it has to follow the body's assignment; on a kept
  // connection the length tells the client where the answer ends.
  res.prepare_payload();
  // Replaces the deadline left over from reading the request.
  stream.expires_after(kAnswerWithin);
  const auto [ec, n] = co_await http::async_write(stream, res, useTuple);
  co_return !ec && res.keep_alive();
}

asio::awaitable<bool> serveFile(beast::tcp_stream& stream, const http::request<http::empty_body>& req,
                                const DisplayHub& hub, const std::string& host) {
  const std::string name = displayFileName(targetPath(req.target()));
  Result<std::string> content =
      name.empty() ? Result<std::string>(Status::failure("find", "no such file")) : hub.files()(name);
  // A path that maps to no name and a file that fails to load get the same 404.
  if (!content.ok()) co_return co_await respond(stream, req, http::status::not_found, host);
  http::response<http::string_body> res(http::status::ok, req.version());
  secure(res, host);
  res.set(http::field::content_type, displayContentType(name));
  res.keep_alive(req.keep_alive());
  res.body() = std::move(content).value();
  res.prepare_payload();
  stream.expires_after(kAnswerWithin);
  const auto [ec, n] = co_await http::async_write(stream, res, useTuple);
  co_return !ec && res.keep_alive();
}

// A page of this listener sends its own origin; a page of any other site may not connect.
bool sameOrigin(const http::request<http::empty_body>& req) {
  const auto origin = req.find(http::field::origin);
  // Browsers send an Origin with every WebSocket handshake, so a request without one comes from
  // another kind of client; it still needs a valid key.
  if (origin == req.end()) return true;
  const auto host = req.find(http::field::host);
  return host != req.end() && origin->value() == "http://" + std::string(host->value());
}

}  // namespace

// "/display/js/app.js" gives "display/js/app.js". "/display/../x" is refused for the leading dot
// of "..", "/display/js/" for its empty last part, and a percent-encoded path because "%" is no
// name character.
std::string displayFileName(std::string_view path) {
  if (path == "/display.html") return "display.html";
  constexpr std::string_view kFolder = "/display/";
  if (!path.starts_with(kFolder) || path.size() == kFolder.size()) return {};
  const std::string_view name = path.substr(1);
  // Plain names in plain folders: nothing a table lookup could read as another place.
  size_t part = 0;
  // Runs one step past the end so that the last part is checked like the others.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string_view segment = name.substr(part, i - part);
      if (segment.empty() || segment.front() == '.') return {};
      part = i + 1;
    } else if (!isNameCharacter(name[i])) {
      return {};
    }
  }
  return std::string(name);
}

std::string_view displayContentType(std::string_view name) {
  // The array's size must equal the number of entries: a spare one would have an empty ending,
  // which matches every name and gives an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  }};
  for (const auto& [ending, type] : kTypes) {
    if (name.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

asio::awaitable<void> displayHttpSession(tcp::socket socket, std::shared_ptr<DisplayHub> hub,
                                         Admission admission, bool network) {
  boost::system::error_code ec;
  // Read before the socket is moved into the stream.
  const tcp::endpoint local = socket.local_endpoint(ec);
  if (ec) co_return;
  const std::string host = hostOf(local);
  beast::tcp_stream stream(std::move(socket));
  // Lives outside the loop because a read may take in the start of the next request; the parser
  // holds one message only and is made anew.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kHeaderLimit);
    // A request's headers must be whole within the time, whatever pace they come at.
    stream.expires_after(kHeadersWithin);
    const auto [readError, n] = co_await http::async_read(stream, buffer, parser, useTuple);
    if (readError == http::error::header_limit) {
      hub->refuse(admission.address(), "request headers over 8 KiB");
      // The parser never finished a request, so a default one supplies the version; this status
      // closes the connection in any case.
      http::request<http::empty_body> none;
      co_await respond(stream, none, http::status::request_header_fields_too_large, host);
      break;
    }
    // On a timeout the stream has already closed its socket, so no answer can be sent.
    if (readError == beast::error::timeout) {
      // An idle kept-alive connection just ends; a request begun and not finished is refused.
      if (parser.got_some()) hub->refuse(admission.address(), "request headers not complete within 5 s");
      break;
    }
    // A closed connection, a malformed request and one with a body, which empty_body does not
    // accept, all end here without an answer.
    if (readError) break;
    http::request<http::empty_body> req = parser.release();

    bool open = false;
    if (req.method() != http::verb::get) {
      hub->refuse(admission.address(), "method " + std::string(req.method_string()));
      open = co_await respond(stream, req, http::status::method_not_allowed, host);
    } else if (targetPath(req.target()) != kSocketPath) {
      open = co_await serveFile(stream, req, *hub, host);
    } else if (!beast::websocket::is_upgrade(req) || !sameOrigin(req)) {
      hub->refuse(admission.address(), "not a display's upgrade");
      open = co_await respond(stream, req, http::status::bad_request, host);
    } else if (const std::string key(queryParameter(req.target(), "key"));
               const auto room = hub->keys().roomOf(key)) {
      // A display's place is asked for only after the key has matched a room, so a peer without a
      // key cannot use one up.
      if (!hub->promote(admission)) {
        hub->refuse(admission.address(), "32 displays are connected");
        open = co_await respond(stream, req, http::status::service_unavailable, host);
      } else {
        auto connection = std::make_shared<DisplayConnection>(std::move(stream), hub, std::move(admission),
                                                              *room, key, network);
        // The stream and admission now belong to the connection; returning here skips the shutdown
        // below, which would act on a moved-from stream.
        co_await connection->accept(std::move(req));
        co_return;
      }
    } else {
      hub->refuse(admission.address(), "missing or wrong display key");
      open = co_await respond(stream, req, http::status::forbidden, host);
    }
    if (!open) break;
  }
  // The peer may have gone or a timeout closed the socket already, so an error here means nothing.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace korvane
