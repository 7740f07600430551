#pragma once

#include <chrono>
#include <string>

#include "common/log.h"
#include "platform/status.h"

namespace korvane {

// The desktop side of the program, on the main thread.

// Called before any task starts: console output in UTF-8, the stop requests kept for the wait
// below, and the window host's error box for the single-instance refusal.
void prepareWindowHost();

// Whether the program shows its window: not asked to run headless (KORVANE_HEADLESS=1), and a
// desktop to show it on.
bool windowWanted();

// Checks the console files under the data directory and restores them when needed, then runs the
// window host until it ends. Without a window (KORVANE_HEADLESS=1, no display, or no window host
// built) it waits for SIGINT or SIGTERM (on Windows Ctrl+C, Ctrl+Break or the console's close)
// instead. The page gets the channel token from here, not from the token file.
Status createWindow(Logger& mainLogger, const std::string& channelToken,
                    std::chrono::steady_clock::time_point processStart);

}  // namespace korvane
