#include "platform/ui/symbols.h"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// A four-pointed sparkle: points up, right, down and left at `radius`, sides
// pulled in towards the centre. Heavier weights pull in less, so the star
// looks bolder.
void sparkle(cairo_t* cr, double cx, double cy, double radius, double pinch) {
  const double k = radius * pinch;
  cairo_move_to(cr, cx, cy - radius);
  cairo_curve_to(cr, cx + k, cy - k, cx + k, cy - k, cx + radius, cy);
  cairo_curve_to(cr, cx + k, cy + k, cx + k, cy + k, cx, cy + radius);
  cairo_curve_to(cr, cx - k, cy + k, cx - k, cy + k, cx - radius, cy);
  cairo_curve_to(cr, cx - k, cy - k, cx - k, cy - k, cx, cy - radius);
  cairo_close_path(cr);
}

double pinchFor(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return 0.12;
    case FontWeight::medium: return 0.14;
    case FontWeight::semibold: return 0.16;
    case FontWeight::bold: return 0.19;
  }
  return 0.12;
}

double strokeFor(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return 0.10;
    case FontWeight::medium: return 0.115;
    case FontWeight::semibold: return 0.13;
    case FontWeight::bold: return 0.15;
  }
  return 0.10;
}

// The glyphs are drawn in a square centred in the box, as symbol images keep
// their aspect.
struct Square {
  double x, y, side;
  [[nodiscard]] double px(double fraction) const { return x + fraction * side; }
  [[nodiscard]] double py(double fraction) const { return y + fraction * side; }
};

Square squareIn(Rect box) {
  const double side = std::min(box.width, box.height);
  return {box.x + (box.width - side) / 2.0, box.y + (box.height - side) / 2.0, side};
}

void wandAndStars(cairo_t* cr, Rect box, FontWeight weight) {
  const Square s = squareIn(box);
  const double pinch = pinchFor(weight);
  // The wand: a thick rounded bar rising to the right.
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, s.side * strokeFor(weight));
  cairo_move_to(cr, s.px(0.10), s.py(0.90));
  cairo_line_to(cr, s.px(0.58), s.py(0.42));
  cairo_stroke(cr);
  cairo_restore(cr);
  // The stars around its tip.
  sparkle(cr, s.px(0.74), s.py(0.24), s.side * 0.24, pinch);
  sparkle(cr, s.px(0.34), s.py(0.16), s.side * 0.14, pinch);
  sparkle(cr, s.px(0.88), s.py(0.66), s.side * 0.12, pinch);
  cairo_fill(cr);
}

void sparkles(cairo_t* cr, Rect box, FontWeight weight) {
  const Square s = squareIn(box);
  const double pinch = pinchFor(weight);
  sparkle(cr, s.px(0.40), s.py(0.60), s.side * 0.40, pinch);
  sparkle(cr, s.px(0.80), s.py(0.22), s.side * 0.21, pinch);
  sparkle(cr, s.px(0.14), s.py(0.14), s.side * 0.12, pinch);
  cairo_fill(cr);
}

}  // namespace

bool hasSymbol(std::string_view systemName) { return systemName == "wand.and.stars" || systemName == "sparkles"; }

bool drawSymbol(cairo_t* cr, std::string_view systemName, Rect box, FontWeight weight) {
  if (systemName == "wand.and.stars") {
    wandAndStars(cr, box, weight);
    return true;
  }
  if (systemName == "sparkles") {
    sparkles(cr, box, weight);
    return true;
  }
  return false;
}

}  // namespace ui
