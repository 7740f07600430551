#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "platform/status.h"

namespace korvane {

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
