/*
 * Picks a screen from the given list by falling through three choices, and builds a display
 * window's title.
 */
#include "host/display_placement.h"

#include <algorithm>

namespace korvane {

std::optional<ScreenArea> placeDisplay(const std::vector<ScreenArea>& screens, std::string_view chosen) {
  const auto named = std::find_if(screens.begin(), screens.end(), [&](const ScreenArea& s) { return s.name == chosen; });
  if (named != screens.end()) return *named;
  // With A and B listed, B primary, and C chosen, the search by name finds nothing and B is
  // returned.
  const auto primary = std::find_if(screens.begin(), screens.end(), [](const ScreenArea& s) { return s.primary; });
  if (primary != screens.end()) return *primary;
  if (!screens.empty()) return screens.front();
  return std::nullopt;
}

std::string displayWindowTitle(std::string_view roomName) {
  return "Korvane 房间显示 " + std::string(roomName);
}

}  // namespace korvane
