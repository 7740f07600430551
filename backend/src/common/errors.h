#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace korvane {

// The text of an errno value; unlike strerror, safe on any task.
inline std::string errorText(int code) {
  return std::generic_category().message(code);
}

// The error convention: the step that failed, what it worked on, and the system's reason, as in
// "open /home/op/korvane-home/channel.token: Permission denied".
inline std::string failure(std::string_view step, std::string_view subject, int code) {
  std::string text(step);
  if (!subject.empty()) text.append(" ").append(subject);
  return text + ": " + errorText(code);
}

}  // namespace korvane
