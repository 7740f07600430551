// Which screen a room's display window goes to.
#include "host/display_placement.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const ScreenArea kLeft{"DP-1", true, 0, 0, 1920, 1080};
const ScreenArea kRight{"HDMI-1", false, 1920, 0, 1280, 720};
const ScreenArea kAbove{"DP-2", false, 0, -1080, 1920, 1080};

TEST(DisplayPlacement, TheChosenScreenElseThePrimaryElseTheFirst) {
  const struct {
    std::vector<ScreenArea> screens;
    const char* chosen;
    const char* placed;  // nullptr: nowhere
  } cases[] = {
      {{kLeft, kRight}, "HDMI-1", "HDMI-1"},
      {{kLeft, kRight, kAbove}, "DP-2", "DP-2"},
      {{kLeft, kRight}, "DP-1", "DP-1"},
      // Unplugged since the console listed it: the primary screen, wherever it is in the list.
      {{kRight, kLeft}, "DP-2", "DP-1"},
      {{kRight, kLeft}, "", "DP-1"},
      // No screen says it is primary: the first.
      {{kRight, kAbove}, "DP-1", "HDMI-1"},
      {{}, "DP-1", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<ScreenArea> placed = placeDisplay(c.screens, c.chosen);
    if (c.placed == nullptr) {
      EXPECT_FALSE(placed) << c.chosen;
      continue;
    }
    ASSERT_TRUE(placed) << c.chosen;
    EXPECT_EQ(placed->name, c.placed) << c.chosen;
  }
}

TEST(DisplayPlacement, TheWindowTakesTheScreensWholeRectangle) {
  const std::optional<ScreenArea> placed = placeDisplay({kLeft, kAbove}, "DP-2");
  ASSERT_TRUE(placed);
  EXPECT_EQ(std::tie(placed->x, placed->y, placed->width, placed->height), std::make_tuple(0, -1080, 1920, 1080));
}

TEST(DisplayPlacement, TheTitleStandsApartFromTheConsoles) {
  EXPECT_EQ(displayWindowTitle("密室 A"), "Korvane 房间显示 密室 A");
  EXPECT_NE(displayWindowTitle(""), "Korvane");
}

}  // namespace
}  // namespace korvane
