#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.h"
#include "platform/status.h"

namespace korvane {

// A listening socket on one address (port 0 picks a free one), prepared as every listener of
// ours is; the failure names the step and the address.
Result<std::shared_ptr<boost::asio::ip::tcp::acceptor>> openAcceptor(boost::asio::io_context& ioc,
                                                                      const boost::asio::ip::address& address,
                                                                      uint16_t port);

// Accepts until the acceptor is closed, handing each connection on; when the process is out of
// descriptors or memory it backs off (logged once) instead of spinning.
boost::asio::awaitable<void> acceptLoop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                                        std::function<void(boost::asio::ip::tcp::socket)> accepted);

// The console channel's listeners, on 127.0.0.1 and ::1 only: the console is always on this PC.
class Listener {
 public:
  Listener(boost::asio::io_context& ioc, std::shared_ptr<Channel> channel);

  // Opens both listeners on port (0 picks a free one, shared by both). Gives the bound port, or
  // the last failure when neither could be opened.
  Result<uint16_t> listen(uint16_t port);
  // Starts accepting on the I/O thread.
  void start();
  // Closes the listeners; accepting ends.
  void close();

 private:
  boost::asio::io_context& ioc_;
  std::shared_ptr<Channel> channel_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
};

}  // namespace korvane
