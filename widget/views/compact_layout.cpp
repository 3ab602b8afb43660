#include "widget/views/compact_layout.h"

#include "localization/localized_label.h"
#include "widget/format/figure_format.h"
#include "widget/views/header.h"
#include "widget/views/quick_clean_button.h"

namespace mossgate {

using namespace ui;

namespace {

constexpr double kHeadlineSize = 30;
// Applies to both layouts: a 30-point figure may shrink to 18 points to fit its single line.
constexpr double kHeadlineMinimumScale = 0.6;

View footer(const WidgetSnapshot& snapshot) {
  // With zero or negative bytes there is nothing to offer, and the footer gives the scan's age
  // instead.
  if (snapshot.quickCleanBytes > 0) return quickCleanButton(/*compact=*/true, snapshot.quickCleanBytes);
  return Text(localizedLabel("Updated %@", relativeTimeText(snapshot.lastScan)))
      .font(Font::caption2())
      .foregroundStyle(ShapeStyle::tertiary())
      .lineLimit(1);
}

}  // namespace

View headlineFigure(const WidgetSnapshot& snapshot, double fontSize) {
  // A figure alone is shown verbatim, never looked up in the string table.
  return Text(byteCountText(snapshot.selectedBytes))
      .font(Font::system(fontSize, FontWeight::bold, FontDesign::rounded).monospacedDigit())
      .lineLimit(1)
      .minimumScaleFactor(kHeadlineMinimumScale);
}

View headlineCaption() {
  return Text(localizedLabel("selected to clean")).font(Font::caption2()).foregroundStyle(ShapeStyle::secondary());
}

View compactLayout(const WidgetSnapshot& snapshot) {
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {header(), Spacer(), headlineFigure(snapshot, kHeadlineSize), headlineCaption(), Spacer(),
                 footer(snapshot)})
      .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

}  // namespace mossgate
