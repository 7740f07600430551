#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <string>

#include "platform/status.h"

namespace korvane::platform {

// What differs between the systems on the Asio sockets. Each prepare step runs between open and
// bind.

// The listener's port is its own. Linux: SO_REUSEADDR, so that a restart binds while the old
// connections linger. Windows: SO_EXCLUSIVEADDRUSE, because SO_REUSEADDR there would let another
// socket bind the same port and take our connections.
Status prepareListener(boost::asio::ip::tcp::acceptor& acceptor);

// The boards' socket: broadcast sending on, and a port-unreachable answer to an earlier send is
// not reported as a receive error (Windows: SIO_UDP_CONNRESET off; Linux reports it only on
// connected sockets).
Status prepareDatagramSocket(boost::asio::ip::udp::socket& socket);

// A socket error's text as UTF-8 (Windows: FormatMessageW for Winsock codes, not the ANSI code
// page's text).
std::string socketErrorText(const boost::system::error_code& ec);

}  // namespace korvane::platform
