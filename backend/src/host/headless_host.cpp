/*
 * Runs the host without a window: blocks until the platform reports a stop request, then returns
 * an empty optional.
 */
#include "host/window_host.h"
#include "platform/console.h"

namespace korvane {

void prepareWindowHost() {
  platform::prepareConsole();
}

void waitForStopSignal() {
  platform::waitForStopRequest();
}

std::optional<std::string> runHeadless() {
  waitForStopSignal();
  return std::nullopt;
}

#ifndef KORVANE_WINDOW
std::optional<std::string> createWindow(Logger& /*mainLogger*/) {
  return runHeadless();
}
#endif

}  // namespace korvane
