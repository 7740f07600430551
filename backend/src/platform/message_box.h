#pragma once

#include <string>

namespace korvane::platform {

// The system's own modal error box (error icon, one OK button, no owner window); returns when it
// is closed. Where the system has none (Linux, whose box comes from the window host), a line on
// standard error.
void nativeErrorBox(const std::string& title, const std::string& message);

}  // namespace korvane::platform
