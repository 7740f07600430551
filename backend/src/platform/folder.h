#pragma once

#include <string>

#include "platform/status.h"

namespace korvane::platform {

// Shows a folder in the desktop's file browser, without waiting for the browser.
Status openFolder(const std::string& path);

}  // namespace korvane::platform
