#pragma once

#include <chrono>
#include <string>

namespace korvane {

// What a window host is given, in plain terms.
struct WindowHostOptions {
  std::string dataDir;       // absolute; the console files are under its "resources"
  std::string channelToken;  // carried in the page's address
  std::chrono::steady_clock::time_point processStart;
};

}  // namespace korvane
