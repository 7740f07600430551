#pragma once

#include <string>
#include <system_error>

namespace korvane {

// The text of an errno value; unlike strerror, safe on any task.
inline std::string errorText(int code) {
  return std::generic_category().message(code);
}

}  // namespace korvane
