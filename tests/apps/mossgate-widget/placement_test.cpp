#include "apps/mossgate-widget/widget_placement.h"

#include <gtest/gtest.h>

namespace mossgatewidget {
namespace {

// Catches a first place off the top-right corner or inside a panel, and a
// remembered place left off screen after the monitor shrank or moved.
TEST(WidgetPlacement, CornerFirstAndAlwaysWholeInsideTheWorkArea) {
  const ScreenArea area{0, 30, 1920, 1050};  // a 30-pixel panel on top
  EXPECT_EQ(cornerPlacement(area, 170, 170), (Placement{1920 - 170 - 24, 30 + 24}));
  const ScreenArea right{1920, 0, 1280, 1024};  // a second monitor to the right
  EXPECT_EQ(cornerPlacement(right, 364, 170), (Placement{1920 + 1280 - 364 - 24, 24}));

  const struct {
    Placement wanted;
    Placement kept;
  } cases[] = {
      {{100, 100}, {100, 100}},       // inside stays
      {{1900, 100}, {1750, 100}},     // past the right edge
      {{-50, 5}, {0, 30}},            // above and left of the area
      {{5000, 5000}, {1750, 910}},    // a monitor that is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(placementText(c.wanted));
    EXPECT_EQ(keptInside(c.wanted, area, 170, 170), c.kept);
  }
  // Larger than the area: its top-left corner wins.
  EXPECT_EQ(keptInside({500, 500}, {0, 0, 100, 100}, 170, 170), (Placement{0, 0}));
}

// Catches a settings value that is misread rather than ignored.
TEST(WidgetPlacement, ParsesOnlyTwoWholeNumbers) {
  const struct {
    const char* text;
    std::optional<Placement> parsed;
  } cases[] = {{"12,-40", Placement{12, -40}}, {"0,0", Placement{0, 0}}, {"12", std::nullopt},
               {"a,b", std::nullopt},          {"1,2,3", std::nullopt},  {"99999999999,1", std::nullopt},
               {"", std::nullopt},             {" 1,2", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsePlacement(c.text), c.parsed);
  }
  EXPECT_EQ(parsePlacement(placementText({-7, 1080})), (Placement{-7, 1080}));
}

// Catches a layer surface that stands elsewhere than the same place on X11:
// its top and right margins are the kept top-left corner seen from the
// monitor's top-right, and back.
TEST(WidgetPlacement, LayerMarginsAreThePlaceSeenFromTheTopRightCorner) {
  const struct {
    Placement place;
    int monitorWidth;
    int width;
    CornerMargins margins;
  } cases[] = {
      {{1920 - 170 - 24, 24}, 1920, 170, {24, 24}},  // the first corner
      {{100, 300}, 1920, 364, {300, 1920 - 100 - 364}},
      {{0, 0}, 1280, 170, {0, 1280 - 170}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(placementText(c.place));
    EXPECT_EQ(cornerMargins(c.place, c.monitorWidth, c.width), c.margins);
    EXPECT_EQ(placementFromMargins(c.margins, c.monitorWidth, c.width), c.place);
  }
}

}  // namespace
}  // namespace mossgatewidget
