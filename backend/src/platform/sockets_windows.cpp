#include "platform/sockets.h"

#include <winsock2.h>
// After winsock2.h:
#include <mswsock.h>

#include "platform/failure.h"
#include "platform/windows_text.h"

namespace korvane::platform {

namespace asio = boost::asio;

namespace {

std::string lastSocketError() {
  return windowsErrorText(static_cast<unsigned long>(::WSAGetLastError()));
}

}  // namespace

Status prepareListener(asio::ip::tcp::acceptor& acceptor) {
  const BOOL on = TRUE;
  if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
    return failed("SO_EXCLUSIVEADDRUSE", "", lastSocketError());
  }
  return {};
}

Status prepareDatagramSocket(asio::ip::udp::socket& socket) {
  boost::system::error_code ec;
  socket.set_option(asio::socket_base::broadcast(true), ec);
  if (ec) return failed("enable broadcast", "", socketErrorText(ec));
  // Otherwise an ICMP port-unreachable after a send to a board that is gone makes the next
  // receive fail with WSAECONNRESET.
  BOOL report = FALSE;
  DWORD returned = 0;
  if (::WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
    return failed("disable port-unreachable reports", "", lastSocketError());
  }
  return {};
}

std::string socketErrorText(const boost::system::error_code& ec) {
  // Winsock and Win32 codes come as the system category; Asio's own (end of file, not found)
  // have texts of their own.
  if (ec.category() == boost::system::system_category()) return windowsErrorText(static_cast<unsigned long>(ec.value()));
  return ec.message();
}

}  // namespace korvane::platform
