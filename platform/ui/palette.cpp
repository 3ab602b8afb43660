#include "platform/ui/palette.h"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

struct AppearanceColors {
  RGBA label;                // the foreground the hierarchical levels fade
  double levelAlpha[4];      // primary, secondary, tertiary, quaternary
  double textLevelAlpha[4];  // the same levels for text: each at least 4.5:1
  double fillAlpha[4];       // the fill styles, same levels
  RGBA green;                // system green
  RGBA textGreen;            // green for text: 4.5:1 on its own capsule
  RGBA base;                 // the widget surface
};

// Close to the desktop platform's label, fill and green colours. The
// platform's fainter text levels (0.26, 0.50) and its green read at 1.7 to
// 3.9:1 on this surface, so text keeps the order of the levels at darker
// values; shapes (bars, stubs) keep the platform's.
constexpr AppearanceColors kLight{{0.0, 0.0, 0.0, 1.0},
                                  {0.85, 0.50, 0.26, 0.10},
                                  {0.85, 0.62, 0.56, 0.10},
                                  {0.10, 0.08, 0.05, 0.03},
                                  {40 / 255.0, 205 / 255.0, 65 / 255.0, 1.0},
                                  {0.06, 0.42, 0.15, 1.0},
                                  {1.0, 1.0, 1.0, 1.0}};
constexpr AppearanceColors kDark{{1.0, 1.0, 1.0, 1.0},
                                 {0.85, 0.55, 0.25, 0.10},
                                 {0.85, 0.62, 0.56, 0.10},
                                 {0.10, 0.08, 0.05, 0.03},
                                 {50 / 255.0, 215 / 255.0, 75 / 255.0, 1.0},
                                 {50 / 255.0, 215 / 255.0, 75 / 255.0, 1.0},
                                 {30 / 255.0, 30 / 255.0, 32 / 255.0, 1.0}};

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

ResolvedStyle resolveText(const ShapeStyle& style, Appearance appearance) {
  const AppearanceColors& colors = colorsFor(appearance);
  switch (style.kind()) {
    case ShapeStyle::Kind::hierarchical: {
      RGBA c = colors.label;
      c.a = colors.textLevelAlpha[levelIndex(style.level())];
      return {c, c};
    }
    case ShapeStyle::Kind::color:
    case ShapeStyle::Kind::gradient: {
      RGBA c = colors.textGreen;
      c.a = std::clamp(style.opacityValue(), 0.0, 1.0);
      return {c, c};
    }
    case ShapeStyle::Kind::fill: break;
  }
  return resolve(style, appearance);
}

RGBA widgetBase(Appearance appearance) { return colorsFor(appearance).base; }

RGBA composited(RGBA over, RGBA under) {
  const auto mix = [&](double a, double b) { return a * over.a + b * (1.0 - over.a); };
  return {mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b), 1.0};
}

double contrastRatio(RGBA a, RGBA b) {
  // Relative luminance of sRGB, as WCAG 2 defines it.
  const auto luminance = [](RGBA c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace ui
