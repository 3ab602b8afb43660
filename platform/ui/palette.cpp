#include "platform/ui/palette.h"

#include <algorithm>

namespace ui {
namespace {

struct AppearanceColors {
  RGBA label;            // the foreground the hierarchical levels fade
  double levelAlpha[4];  // primary, secondary, tertiary, quaternary
  double fillAlpha[4];   // the fill styles, same levels
  RGBA green;            // system green
  RGBA base;             // the widget surface
};

// Close to the desktop platform's label, fill and green colours.
constexpr AppearanceColors kLight{
    {0.0, 0.0, 0.0, 1.0}, {0.85, 0.50, 0.26, 0.10}, {0.10, 0.08, 0.05, 0.03},
    {40 / 255.0, 205 / 255.0, 65 / 255.0, 1.0}, {1.0, 1.0, 1.0, 1.0}};
constexpr AppearanceColors kDark{
    {1.0, 1.0, 1.0, 1.0}, {0.85, 0.55, 0.25, 0.10}, {0.10, 0.08, 0.05, 0.03},
    {50 / 255.0, 215 / 255.0, 75 / 255.0, 1.0}, {30 / 255.0, 30 / 255.0, 32 / 255.0, 1.0}};

// The derived gradient runs from a slightly lighter shade at the top to the
// colour itself at the bottom.
constexpr double kGradientLift = 0.16;

const AppearanceColors& colorsFor(Appearance appearance) { return appearance == Appearance::dark ? kDark : kLight; }

int levelIndex(HierarchicalLevel level) { return static_cast<int>(level); }

RGBA lifted(RGBA color, double amount) {
  return {std::min(1.0, color.r + (1.0 - color.r) * amount), std::min(1.0, color.g + (1.0 - color.g) * amount),
          std::min(1.0, color.b + (1.0 - color.b) * amount), color.a};
}

}  // namespace

ResolvedStyle resolve(const ShapeStyle& style, Appearance appearance) {
  const AppearanceColors& colors = colorsFor(appearance);
  switch (style.kind()) {
    case ShapeStyle::Kind::hierarchical: {
      RGBA c = colors.label;
      c.a = colors.levelAlpha[levelIndex(style.level())];
      return {c, c};
    }
    case ShapeStyle::Kind::fill: {
      RGBA c = colors.label;
      c.a = colors.fillAlpha[levelIndex(style.level())];
      return {c, c};
    }
    case ShapeStyle::Kind::color: {
      RGBA c = colors.green;
      c.a = std::clamp(style.opacityValue(), 0.0, 1.0);
      return {c, c};
    }
    case ShapeStyle::Kind::gradient: {
      RGBA c = colors.green;
      c.a = std::clamp(style.opacityValue(), 0.0, 1.0);
      return {lifted(c, kGradientLift), c};
    }
  }
  return {colors.label, colors.label};
}

RGBA widgetBase(Appearance appearance) { return colorsFor(appearance).base; }

}  // namespace ui
