#include "platform/sockets.h"

namespace korvane::platform {

namespace asio = boost::asio;

std::string prepareListener(asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  return ec ? "SO_REUSEADDR: " + socketErrorText(ec) : std::string();
}

std::string prepareDatagramSocket(asio::ip::udp::socket& socket) {
  boost::system::error_code ec;
  socket.set_option(asio::socket_base::broadcast(true), ec);
  return ec ? "enable broadcast: " + socketErrorText(ec) : std::string();
}

std::string socketErrorText(const boost::system::error_code& ec) {
  return ec.message();
}

}  // namespace korvane::platform
