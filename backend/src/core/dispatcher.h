#pragma once

#include <boost/json/object.hpp>
#include <optional>

namespace korvane {

// Runs the action an inbound envelope names and broadcasts its answer.
void invokeActionMethod(const std::optional<boost::json::object>& receiveData);

}  // namespace korvane
