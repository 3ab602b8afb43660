#pragma once

// Every colour the toolkit draws with, per appearance, in one table.

#include "platform/ui/shape_style.h"

namespace ui {

enum class Appearance { light, dark };

struct RGBA {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// A solid colour, or a vertical gradient from `top` to `bottom`.
struct ResolvedStyle {
  RGBA top;
  RGBA bottom;
  [[nodiscard]] bool isGradient() const { return !(top == bottom); }
};

[[nodiscard]] ResolvedStyle resolve(const ShapeStyle& style, Appearance appearance);

// The widget's own surface beneath its container background.
[[nodiscard]] RGBA widgetBase(Appearance appearance);

}  // namespace ui
