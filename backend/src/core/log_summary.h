#pragma once

#include <string>
#include <string_view>

namespace korvane {

// What the log shows of an outbound channel message: the message itself, or, for the answers
// that carry display keys, their method and size alone (summary holds that text).
std::string_view loggedMessage(std::string_view message, std::string& summary);

}  // namespace korvane
