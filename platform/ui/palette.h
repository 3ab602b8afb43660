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

// What the style fills shapes with.
[[nodiscard]] ResolvedStyle resolve(const ShapeStyle& style, Appearance appearance);

// What the style draws text and symbols with: the same hues, with the
// foreground levels and the system colour held dark (or light) enough that
// text reads at 4.5:1 or better on the widget's surface and on a capsule of
// its own colour, as WCAG AA asks of text this small.
[[nodiscard]] ResolvedStyle resolveText(const ShapeStyle& style, Appearance appearance);

// A colour laid over an opaque one, and the WCAG contrast ratio of two
// opaque colours (1 to 21).
[[nodiscard]] RGBA composited(RGBA over, RGBA under);
[[nodiscard]] double contrastRatio(RGBA a, RGBA b);

// The widget's own surface beneath its container background.
[[nodiscard]] RGBA widgetBase(Appearance appearance);

}  // namespace ui
