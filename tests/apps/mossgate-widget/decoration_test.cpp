// The desktop window's own words and marks around the card: the screen
// reader's sentence and the tooltip, and the old scan's badge, checked
// without a display.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/pango_text.h"
#include "platform/widgetkit/widget_host.h"
#include "platform/widgetkit/widget_metrics.h"
#include "apps/mossgate-widget/card_description.h"
#include "apps/mossgate-widget/stale_scan.h"
#include "apps/mossgate-widget/stale_scan_badge.h"
#include "widget/declaration/mossgate_widget.h"
#include "widget/format/figure_format.h"

namespace mossgatewidget {
namespace {

using mossgate::byteCountText;
using mossgate::ReclaimableEntry;
using mossgate::WidgetSnapshot;

constexpr double kHour = 3600.0;

// 2026-07-15 12:00:00 UTC, far from any daylight-saving change.
const foundation::Date kNow = foundation::Date::fromTimeIntervalSince1970(1784116800.0);

ReclaimableEntry entryScanned(double hoursAgo) {
  WidgetSnapshot snapshot;
  snapshot.selectedBytes = 12'400'000'000;
  snapshot.quickCleanBytes = 4'100'000'000;
  snapshot.lastScan = kNow.addingTimeInterval(-hoursAgo * kHour);
  snapshot.allTimeFreedBytes = 312'000'000'000;
  return {kNow, snapshot};
}

// Catches old figures passed off as current, or a fresh scan (or one the
// app's clock dates ahead) called old: the mark comes after a day, not before.
TEST(StaleScan, AScanIsOldAfterADay) {
  const struct {
    double hoursAgo;
    bool stale;
  } cases[] = {{-48, false}, {0, false}, {23, false}, {24, false}, {25, true}, {24 * 3, true}, {24 * 400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hoursAgo);
    const ReclaimableEntry entry = entryScanned(c.hoursAgo);
    EXPECT_EQ(isStaleScan(entry.snapshot->lastScan, kNow), c.stale);
    EXPECT_EQ(staleScanNotice(entry).empty(), !c.stale);
    EXPECT_EQ(cardDetails(entry).find("run a scan for current figures") != std::string::npos, c.stale);
    EXPECT_EQ(cardSummary(entry).find("run a scan for current figures") != std::string::npos, c.stale);
  }
  EXPECT_EQ(staleScanNotice(entryScanned(72)), "The last scan ran 3 days ago; run a scan for current figures.");
}

// Catches the window's words drifting from the card: the same formatted
// figures, negative counts and a future scan included, as the card shows.
TEST(CardDescription, SaysWhatTheCardShows) {
  ReclaimableEntry entry = entryScanned(3);
  EXPECT_EQ(cardSummary(entry),
            "Reclaimable Space. 12.4 GB selected to clean. Quick Clean 4.1 GB. All-time: 312 GB. Scanned 3 hours ago.");
  const std::string details = cardDetails(entry);
  EXPECT_NE(details.find("Selected to clean: 12,400,000,000 bytes"), std::string::npos) << details;
  EXPECT_NE(details.find("Freed in all: 312,000,000,000 bytes"), std::string::npos) << details;
  EXPECT_NE(details.find("Scanned on Jul 15, 2026"), std::string::npos) << details;

  entry.snapshot->selectedBytes = -5'000'000;
  entry.snapshot->quickCleanBytes = 0;
  entry.snapshot->lastScan = kNow.addingTimeInterval(2 * 24 * kHour);
  const std::string summary = cardSummary(entry);
  EXPECT_NE(summary.find(byteCountText(-5'000'000) + " selected to clean."), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Quick Clean"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Scanned in 2 days."), std::string::npos) << summary;
  EXPECT_NE(cardDetails(entry).find("Selected to clean: -5,000,000 bytes"), std::string::npos) << cardDetails(entry);
}

// Catches a description that invents figures for the empty state.
TEST(CardDescription, WithoutASnapshotItIsTheEmptyStatesAdvice) {
  const ReclaimableEntry entry{kNow, std::nullopt};
  EXPECT_EQ(cardSummary(entry),
            "Reclaimable Space. Open Mossgate and run a scan to see your reclaimable space here.");
  EXPECT_EQ(cardDetails(entry), "");
  EXPECT_EQ(staleScanNotice(entry), "");
}

// Catches a badge too faint to see on the card, or a clock lost on it: the
// disc stands out from the card's surface by 3:1 and the clock from the
// disc by 3:1, in both appearances.
TEST(StaleScanBadge, StandsOutInBothAppearances) {
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    SCOPED_TRACE(appearance == ui::Appearance::dark ? "dark" : "light");
    const ui::RGBA card = ui::composited(ui::resolve(ui::ShapeStyle::fill(ui::HierarchicalLevel::tertiary), appearance).top,
                                         ui::widgetBase(appearance));
    const StaleScanBadgeColours colours = staleScanBadgeColours(appearance);
    EXPECT_GE(ui::contrastRatio(colours.disc, card), 3.0);
    EXPECT_GE(ui::contrastRatio(colours.clock, colours.disc), 3.0);
  }
}

// Catches a badge laid over the card's own views (a text, a bar, the
// button) or cut by the rounded corner, in either size, with the sample's
// figures and its quick-clean button.
TEST(StaleScanBadge, SitsWhereTheCardDrawsNothing) {
  const ui::PangoTextMeasurer text;
  const widgetkit::WidgetConfiguration widget = mossgate::MossgateWidgetBundle().body().at(0);
  for (widgetkit::WidgetFamily family : {widgetkit::WidgetFamily::systemSmall, widgetkit::WidgetFamily::systemMedium}) {
    SCOPED_TRACE(widgetkit::familyName(family));
    const widgetkit::RenderOutcome outcome =
        widgetkit::renderWidget(widget, family, widgetkit::EntryRequest::placeholder, text);
    ASSERT_TRUE(outcome.widget) << outcome.error;
    const ui::Rect badge = staleScanBadgeFrame(outcome.widget->size);
    for (std::size_t i = 1; i < outcome.widget->commands.size(); ++i) {  // after the container background
      const ui::DrawCommand& command = outcome.widget->commands[i];
      if (command.kind == ui::DrawCommand::Kind::clip || command.kind == ui::DrawCommand::Kind::unclip) continue;
      const ui::Rect drawn = command.kind == ui::DrawCommand::Kind::text     ? command.text.rect
                             : command.kind == ui::DrawCommand::Kind::symbol ? command.symbol.rect
                                                                             : command.shape.rect;
      const bool apart = drawn.maxX() <= badge.x || badge.maxX() <= drawn.x || drawn.maxY() <= badge.y ||
                         badge.maxY() <= drawn.y;
      EXPECT_TRUE(apart) << "command " << i << " at " << drawn.x << "," << drawn.y << " " << drawn.width << "x"
                         << drawn.height;
    }
    // Inside the rounded corner: the corner's circle holds the whole badge.
    const double radius = widgetkit::kWidgetCornerRadius;
    const double cx = badge.x + badge.width / 2 - (outcome.widget->size.width - radius);
    const double cy = badge.y + badge.height / 2 - radius;
    EXPECT_LE(std::hypot(cx, cy) + badge.width / 2, radius);
  }
}

// Catches a badge drawn in the wrong place or colour, or spilling over the
// card around it.
TEST(StaleScanBadge, DrawsItsDiscAndClockInItsFrameOnly) {
  const ui::Size card{170, 170};
  constexpr int kScale = 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 170 * kScale, 170 * kScale);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  drawStaleScanBadge(cr, card, ui::Appearance::light);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto pixel = [&](double x, double y) {
    std::uint32_t argb = 0;
    std::memcpy(&argb,
                cairo_image_surface_get_data(surface) + static_cast<int>(y * kScale) * cairo_image_surface_get_stride(surface) +
                    static_cast<int>(x * kScale) * 4,
                4);
    return argb;
  };
  const ui::Rect frame = staleScanBadgeFrame(card);
  const ui::RGBA disc = staleScanBadgeColours(ui::Appearance::light).disc;
  const std::uint32_t expectedDisc = 0xff000000u | static_cast<std::uint32_t>(disc.r * 255 + 0.5) << 16 |
                                     static_cast<std::uint32_t>(disc.g * 255 + 0.5) << 8 |
                                     static_cast<std::uint32_t>(disc.b * 255 + 0.5);
  EXPECT_EQ(pixel(frame.x + 1.2, frame.y + frame.height / 2), expectedDisc);  // the disc, left of the clock
  EXPECT_NE(pixel(frame.x + frame.width / 2, frame.y + frame.height / 2 - 1), expectedDisc);  // a clock hand
  int outside = 0;
  for (int y = 0; y < 170; ++y) {
    for (int x = 0; x < 170; ++x) {
      const bool in = x >= frame.x - 1 && x < frame.maxX() + 1 && y >= frame.y - 1 && y < frame.maxY() + 1;
      if (!in && pixel(x + 0.25, y + 0.25) != 0) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace mossgatewidget
