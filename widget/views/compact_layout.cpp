#include "widget/views/compact_layout.h"

#include "widget/format/figure_format.h"
#include "widget/views/header.h"
#include "widget/views/localized_label.h"
#include "widget/views/quick_clean_button.h"
#include "widget/views/shown_figures.h"

namespace mossgate {

using namespace ui;

namespace {

constexpr double kHeadlineSize = 30;
constexpr double kHeadlineMinimumScale = 0.6;
constexpr double kNoticeMinimumScale = 0.8;

View footer(const WidgetSnapshot& snapshot, foundation::Date now) {
  if (snapshot.quickCleanBytes > 0) return quickCleanButton(/*compact=*/true, snapshot.quickCleanBytes);
  // An old scan is already named above the footer.
  if (isStaleScan(snapshot.lastScan, now)) return View();
  return Text(localizedLabel("Updated %@", relativeTimeText(shownScanDate(snapshot.lastScan, now))))
      .font(Font::caption2())
      .foregroundStyle(ShapeStyle::tertiary())
      .lineLimit(1);
}

}  // namespace

View headlineFigure(const WidgetSnapshot& snapshot, double fontSize) {
  // A figure alone is shown verbatim, never looked up in the string table.
  return Text(byteCountText(shownByteCount(snapshot.selectedBytes)))
      .font(Font::system(fontSize, FontWeight::bold, FontDesign::rounded).monospacedDigit())
      .lineLimit(1)
      .minimumScaleFactor(kHeadlineMinimumScale);
}

View headlineCaption() {
  return Text(localizedLabel("selected to clean")).font(Font::caption2()).foregroundStyle(ShapeStyle::secondary());
}

View scanAgeNotice(const WidgetSnapshot& snapshot, foundation::Date now) {
  if (!isStaleScan(snapshot.lastScan, now)) return View();
  return Text(localizedLabel("Scanned %@", relativeTimeText(shownScanDate(snapshot.lastScan, now))))
      .font(Font::caption2())
      .foregroundStyle(ShapeStyle::secondary())
      .lineLimit(1)
      .minimumScaleFactor(kNoticeMinimumScale);
}

View compactLayout(const WidgetSnapshot& snapshot, foundation::Date now) {
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {header(), Spacer(), headlineFigure(snapshot, kHeadlineSize), headlineCaption(),
                 scanAgeNotice(snapshot, now), Spacer(), footer(snapshot, now)})
      .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

}  // namespace mossgate
