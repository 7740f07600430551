#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "display/display_hub.h"

namespace korvane {

// The name in the console build that a request path serves: "/display.html" and the files under
// "/display/", by exact name; empty for every other path.
std::string displayFileName(std::string_view path);

// The Content-Type of a display file by its ending.
std::string_view displayContentType(std::string_view name);

// One HTTP connection of the display listener: GET requests for the display page's files until one
// is upgraded on "/ws" with a room's key. network: it came through the shop network's listener.
boost::asio::awaitable<void> displayHttpSession(boost::asio::ip::tcp::socket socket,
                                                std::shared_ptr<DisplayHub> hub, Admission admission,
                                                bool network);

}  // namespace korvane
