#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "core/channel.h"

namespace korvane {

// One HTTP connection: answers its requests until one is upgraded on "/ws" or the peer leaves.
// The upgrade checks (handshake, origin, channel token) run here, before a connection slot is
// taken.
boost::asio::awaitable<void> httpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<Channel> channel);

}  // namespace korvane
