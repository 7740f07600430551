#include "host/window_host.h"
#include "platform/console.h"

namespace korvane {

void prepareWindowHost() {
  platform::prepareConsole();
}

std::optional<std::string> createWindow(Logger& /*mainLogger*/) {
  platform::waitForStopRequest();
  return std::nullopt;
}

}  // namespace korvane
