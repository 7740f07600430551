#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.h"

namespace korvane {

// The console channel's listeners, on 127.0.0.1 and ::1 only: the console is always on this PC.
class Listener {
 public:
  Listener(boost::asio::io_context& ioc, std::shared_ptr<Channel> channel);

  // Opens both listeners on port (0 picks a free one, shared by both). Gives the bound port, or 0
  // when neither could be opened; error then names the step and the reason.
  [[nodiscard]] uint16_t listen(uint16_t port, std::string& error);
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
