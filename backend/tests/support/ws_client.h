#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>

namespace korvane::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// A blocking WebSocket client for tests, talking to 127.0.0.1.
class WsClient {
 public:
  explicit WsClient(uint16_t port, const std::string& target = "/ws",
                    std::optional<std::string> origin = std::nullopt)
      : ws_(ioc_) {
    tcp::resolver resolver(ioc_);
    boost::asio::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    // As a browser's socket: each message leaves at once.
    beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true));
    // Applied to the upgrade request that handshake builds, so it has to be set before that call.
    // With no origin given the header is absent, not empty.
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (origin) req.set(http::field::origin, *origin);
    }));
    ws_.handshake("127.0.0.1", target);
  }

  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }

  // The next message, or the error that ended reading.
  std::string read(beast::error_code& ec) {
    // A new buffer per call loses nothing: one read ends at the message's end, and bytes received
    // beyond it stay in the stream.
    beast::flat_buffer buffer;
    ws_.read(buffer, ec);
    return beast::buffers_to_string(buffer.data());
  }

  std::string read() {
    beast::error_code ec;
    std::string message = read(ec);
    if (ec) throw beast::system_error(ec);
    return message;
  }

  websocket::stream<tcp::socket>& stream() { return ws_; }

 private:
  // Declared before ws_, which is built on it and must be destroyed first.
  boost::asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
};

// Sends one raw HTTP request and gives the response (status and headers).
inline http::response<http::string_body> httpRequest(uint16_t port, http::request<http::empty_body> req) {
  boost::asio::io_context ioc;
  tcp::socket socket(ioc);
  tcp::resolver resolver(ioc);
  boost::asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
  req.version(11);
  req.set(http::field::host, "127.0.0.1");
  req.keep_alive(false);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return res;
}

}  // namespace korvane::test
