#include "host/desktop.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "common/log.h"
#include "common/paths.h"
#include "host/asset_table.h"
#include "host/console_files.h"
#include "platform/console.h"
#include "platform/session.h"
#ifdef KORVANE_WINDOW
#include "host/qt_host.h"
#endif
#ifdef KORVANE_WIN32_HOST
#include "host/win32_host.h"
#endif

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

bool headlessAsked() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing sets the environment while Korvane runs.
  const char* headless = std::getenv("KORVANE_HEADLESS");
  return headless != nullptr && std::string_view(headless) == "1";
}

// The data directory, absolute against the working directory when relative.
Result<std::string> absoluteDataDir() {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(pathFromUtf8(paths().RootPath), ec);
  if (ec) return Status::failure("data directory " + paths().RootPath, ec.message());
  return utf8FromPath(root.lexically_normal());
}

Status checkAndRestoreConsoleFiles(const std::string& dataDir, Logger& hostLogger) {
  const Clock::time_point start = Clock::now();
  const Result<bool> restored = checkConsoleFiles(bundledAssets(), dataDir);
  if (!restored.ok()) return restored.status();
  hostLogger.Printf(
      "console files checked in %d us%s",
      {static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()),
       restored.value() ? " and restored" : ""});
  return {};
}

Status runWithoutWindow() {
  platform::waitForStopRequest();
  return {};
}

}  // namespace

bool windowWanted() {
  return !headlessAsked() && platform::hasDesktop();
}

void prepareWindowHost() {
  platform::prepareConsole();
#ifdef KORVANE_WINDOW
  installQtErrorBox();
#endif
}

Status createWindow(Logger& /*mainLogger: the tray's log switch acts on it through the log facility*/,
                    const std::string& channelToken, Clock::time_point processStart) {
  std::unique_ptr<Logger> hostLogger = NewHostLogger();
  const Result<std::string> dataDir = absoluteDataDir();
  if (!dataDir.ok()) return dataDir.status();
  // At every start, with or without the window: the files are there for the page and for tools.
  // Without the window no page needs them: a failed restore is logged and the rest runs on.
  if (Status checked = checkAndRestoreConsoleFiles(dataDir.value(), *hostLogger); !checked.ok()) {
    if (windowWanted()) return checked;
    Error("main: ", "console files not restored: [%w]", checked);
  }

  if (headlessAsked()) return runWithoutWindow();
#ifdef KORVANE_WINDOW
  if (!platform::hasDesktop()) {
    Info("main: ", "no display (DISPLAY and WAYLAND_DISPLAY are unset): running without the window");
    std::cerr << "Korvane: no display (DISPLAY and WAYLAND_DISPLAY are unset): running without the window "
                 "until Ctrl-C\n";
    return runWithoutWindow();
  }
  return runQtWindowHost({dataDir.value(), channelToken, processStart}, std::move(hostLogger));
#elif defined(KORVANE_WIN32_HOST)
  return runWin32WindowHost({dataDir.value(), channelToken, processStart}, std::move(hostLogger));
#else
  (void)channelToken;
  (void)processStart;
  return runWithoutWindow();
#endif
}

}  // namespace korvane
