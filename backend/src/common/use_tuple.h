#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvane {

// The completion token of the coroutines: co_await gives the operation's error code (and its
// result) as a tuple instead of throwing.
inline constexpr auto useTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace korvane
