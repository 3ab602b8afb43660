#include "apps/mossgate-widget/stale_scan_badge.h"

#include <cmath>

#include "platform/widgetkit/widget_metrics.h"

namespace mossgatewidget {
namespace {

constexpr double kDiameter = 14.0;
constexpr double kClockRadius = 4.25;
constexpr double kStroke = 1.4;

void setColour(cairo_t* cr, ui::RGBA colour) { cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a); }

constexpr ui::RGBA rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }

}  // namespace

ui::Rect staleScanBadgeFrame(ui::Size card) {
  // Centred on the corner's rounding, so it keeps clear of the cut corner
  // and of the header's symbol and name at the leading edge.
  const double centre = widgetkit::kWidgetCornerRadius;
  return {card.width - centre - kDiameter / 2, centre - kDiameter / 2, kDiameter, kDiameter};
}

StaleScanBadgeColours staleScanBadgeColours(ui::Appearance appearance) {
  // GNOME's orange 5 on light cards and yellow 4 on dark ones.
  if (appearance == ui::Appearance::dark) return {rgb(0xf5, 0xc2, 0x11), rgb(0x24, 0x1f, 0x31)};
  return {rgb(0xc6, 0x46, 0x00), rgb(0xff, 0xff, 0xff)};
}

void drawStaleScanBadge(cairo_t* cr, ui::Size card, ui::Appearance appearance) {
  const ui::Rect frame = staleScanBadgeFrame(card);
  const StaleScanBadgeColours colours = staleScanBadgeColours(appearance);
  const double cx = frame.x + frame.width / 2;
  const double cy = frame.y + frame.height / 2;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, kDiameter / 2, 0, 2 * M_PI);
  setColour(cr, colours.disc);
  cairo_fill(cr);
  // A clock face with its hands at three.
  setColour(cr, colours.clock);
  cairo_set_line_width(cr, kStroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, cx, cy, kClockRadius, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, cy - kClockRadius * 0.6);
  cairo_line_to(cr, cx, cy);
  cairo_line_to(cr, cx + kClockRadius * 0.5, cy);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace mossgatewidget
