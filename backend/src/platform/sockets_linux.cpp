/*
 * Sets one option per socket through Asio's error_code overloads, so a refusal comes back as a
 * Status instead of an exception.
 */
#include "platform/sockets.h"

#include "platform/failure.h"

namespace korvane::platform {

namespace asio = boost::asio;

Status prepareListener(asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  return ec ? failed("SO_REUSEADDR", "", socketErrorText(ec)) : Status();
}

Status prepareDatagramSocket(asio::ip::udp::socket& socket) {
  boost::system::error_code ec;
  // Without this option the kernel refuses a send to a broadcast address.
  socket.set_option(asio::socket_base::broadcast(true), ec);
  return ec ? failed("enable broadcast", "", socketErrorText(ec)) : Status();
}

std::string socketErrorText(const boost::system::error_code& ec) {
  return ec.message();
}

}  // namespace korvane::platform
