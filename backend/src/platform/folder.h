#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// Shows a folder in the desktop's file browser, without waiting for the browser. Gives one error
// text per failing step (empty when all went well).
std::vector<std::string> openFolder(const std::string& path);

}  // namespace korvane::platform
