#pragma once

// The window's mark for an old scan: a small clock badge in the card's top
// trailing corner, level with the header, where neither size of the card
// draws anything. It is laid over the card's image, never into its views,
// so the card's texts stay what the snapshot says.

#include <cairo.h>

#include "platform/ui/geometry.h"
#include "platform/ui/palette.h"

namespace mossgatewidget {

// Where the badge sits on a card of `card` size, in points.
[[nodiscard]] ui::Rect staleScanBadgeFrame(ui::Size card);

// The badge's disc and the clock drawn on it, per appearance: a disc that
// stands out from the card's surface at 3:1 or better, as WCAG asks of a
// graphic that carries meaning, and a clock that stands out from the disc.
struct StaleScanBadgeColours {
  ui::RGBA disc;
  ui::RGBA clock;
};
[[nodiscard]] StaleScanBadgeColours staleScanBadgeColours(ui::Appearance appearance);

// Draws the badge onto `cr`, whose user space is the card's points.
void drawStaleScanBadge(cairo_t* cr, ui::Size card, ui::Appearance appearance);

}  // namespace mossgatewidget
