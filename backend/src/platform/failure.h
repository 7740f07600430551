#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/status.h"

namespace korvane::platform {

// The text of an errno value; unlike strerror, safe on any thread.
inline std::string errnoText(int code) {
  return std::generic_category().message(code);
}

// A failed step on what it worked on ("open /home/op/korvane-home/channel.token"), with the
// system's reason: the one place where a step and its subject are joined.
inline Status failed(std::string_view step, std::string_view subject, std::string reason) {
  std::string text(step);
  if (!subject.empty()) text.append(" ").append(subject);
  return Status::failure(std::move(text), std::move(reason));
}

}  // namespace korvane::platform
