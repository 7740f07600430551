#pragma once

namespace korvane::platform {

// Called on the main thread before any task starts: console output becomes UTF-8, and the stop
// requests (SIGINT/SIGTERM; Ctrl+C, Ctrl+Break and the console's close on Windows) are kept for
// waitForStopRequest instead of ending the process.
void prepareConsole();

// Blocks the calling thread until a stop request arrives.
void waitForStopRequest();

}  // namespace korvane::platform
