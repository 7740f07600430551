#pragma once

#include <optional>
#include <string>

#include "common/log.h"

namespace korvane {

// Runs the desktop side of the program on the main thread until it ends; gives an error text when
// it ended by failure. Without a desktop window (KORVANE_HEADLESS=1, or no window host built) it
// waits for SIGINT or SIGTERM.
std::optional<std::string> createWindow(Logger& mainLogger);

// Called before any task starts, so that the stop signals reach only the main thread's wait.
void prepareWindowHost();

}  // namespace korvane
