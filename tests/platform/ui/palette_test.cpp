// The palette's text colours against the surfaces the widget draws them on.

#include "platform/ui/palette.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// WCAG 2 AA for text under 18 points (all of the widget's captions).
constexpr double kSmallTextContrast = 4.5;

RGBA solid(const ShapeStyle& style, Appearance appearance) { return resolve(style, appearance).top; }

// Catches a text level or the green faded below what small text needs on the
// card (its surface under the container fill) or on the quick-clean capsule.
TEST(Palette, EveryTextColourReadsAtFourAndAHalfToOne) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
    const RGBA card = composited(solid(ShapeStyle::fill(HierarchicalLevel::tertiary), appearance),
                                 widgetBase(appearance));
    const RGBA capsule = composited(solid(ShapeStyle::green().opacity(0.18), appearance), card);
    const struct {
      const char* name;
      ShapeStyle style;
      RGBA background;
    } cases[] = {
        {"primary", ShapeStyle::primary(), card},
        {"secondary", ShapeStyle::secondary(), card},
        {"tertiary", ShapeStyle::tertiary(), card},
        {"green on the card", ShapeStyle::green(), card},
        {"green on its capsule", ShapeStyle::green(), capsule},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const RGBA text = composited(resolveText(c.style, appearance).top, c.background);
      EXPECT_GE(contrastRatio(text, c.background), kSmallTextContrast);
    }
  }
}

// Catches a contrast formula that is not WCAG's (its end points and a known pair).
TEST(Palette, ContrastRatioIsWcags) {
  EXPECT_NEAR(contrastRatio({0, 0, 0, 1}, {1, 1, 1, 1}), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio({1, 1, 1, 1}, {1, 1, 1, 1}), 1.0, 1e-9);
  EXPECT_NEAR(contrastRatio({0.5, 0.5, 0.5, 1}, {1, 1, 1, 1}), 3.98, 0.01);
}

}  // namespace
}  // namespace ui
