#pragma once
// Windows only: the window host without Qt. A hidden top-level window of its own class owns the
// tray icon and its menu; the console page shows in a browser's app window (win32_app_window.h).

#include <memory>

#include "common/log.h"
#include "host/window_host_options.h"
#include "platform/status.h"

namespace korvane {

// Runs the tray host on the main thread until the exit item, the installer's request to end, or
// Ctrl+C from a console the program was started in.
Status runWin32WindowHost(WindowHostOptions options, std::unique_ptr<Logger> hostLogger);

}  // namespace korvane
