#pragma once
// Where a room's display window goes: plain rules over the window host's list of screens, the
// same for the Qt host and the Windows host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/window_handle.h"

namespace korvane {

// The screen named chosen; when it is gone (unplugged since the list was read), the primary
// screen, else the first; none without screens.
std::optional<ScreenArea> placeDisplay(const std::vector<ScreenArea>& screens, std::string_view chosen);

// The title of a room's display window, apart from the console's ("Korvane").
std::string displayWindowTitle(std::string_view roomName);

}  // namespace korvane
