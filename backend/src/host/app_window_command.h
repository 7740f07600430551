#pragma once
// The console in a Chromium browser's app window (Edge or Chrome on Windows): the page's file
// address and the switches it is started with. Plain text work, the same on every system.

#include <array>
#include <string>
#include <vector>

#include "common/window_handle.h"

namespace korvane {

// Hidden or minimised, Chromium slows a page's timers to once a second and after five minutes
// to once a minute; the console's 500 ms retransmission and 4 s heartbeats must keep their
// periods while its window is hidden.
inline constexpr std::array<const char*, 3> kBackgroundSwitches = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
};

// The file: address of a file by its absolute path (UTF-8; "\" or "/" separators; a drive
// letter or a leading "/"), every byte outside the unreserved characters percent-encoded.
std::string fileUrl(const std::string& absolutePath);

// The console page under the data directory with the channel token in its query, and
// window=app: the page asks before it is closed.
std::string consolePageUrl(const std::string& dataDir, const std::string& token);

// The browser's arguments (program name excluded): the page as an app window on a profile
// folder of its own, no first-run pages, timers that keep their periods, sound without a click,
// 1280 by 720 when restored, started maximised.
std::vector<std::string> appWindowArguments(const std::string& pageUrl, const std::string& profileDir);

// A room display's app window: the display page on a profile folder of its own (a second
// launch on a running profile would hand over to that browser and end at once), no first-run
// pages, sound without a click, placed on the screen's rectangle and full screen.
std::vector<std::string> displayWindowArguments(const std::string& pageUrl, const std::string& profileDir,
                                                const ScreenArea& screen);

// The profile folder's name of a room's display window: "display-" and the room's bytes in hex,
// so that any room id makes one plain folder name.
std::string displayProfileName(const std::string& room);

// One argument quoted for a Windows command line, so that the program's command-line parser
// (CommandLineToArgvW's rules) gives it back unchanged.
std::string quoteWindowsArgument(const std::string& argument);

// The whole command line: the program's path and the arguments, each quoted as needed.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace korvane
