#include "widget/views/medium_layout.h"

#include "localization/localized_label.h"
#include "widget/format/figure_format.h"
#include "widget/views/compact_layout.h"
#include "widget/views/freed_history_chart.h"
#include "widget/views/header.h"
#include "widget/views/quick_clean_button.h"

namespace mossgate {

using namespace ui;

namespace {

constexpr double kHeadlineSize = 28;

View footer(const WidgetSnapshot& snapshot) {
  // A positive amount takes the footer's only place, so the all-time total is then absent from the
  // column.
  if (snapshot.quickCleanBytes > 0) return quickCleanButton(/*compact=*/false, snapshot.quickCleanBytes);
  return Text(localizedLabel("All-time: %@", byteCountText(snapshot.allTimeFreedBytes)))
      .font(Font::caption2())
      .foregroundStyle(ShapeStyle::tertiary())
      .lineLimit(1);
}

}  // namespace

View summaryColumn(const WidgetSnapshot& snapshot) {
  // No unbounded width is set here, unlike in compactLayout; the chart's stack has one and can
  // take the rest of the row.
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {header(), Spacer(), headlineFigure(snapshot, kHeadlineSize), headlineCaption(), Spacer(),
                 footer(snapshot)});
}

View mediumLayout(const WidgetSnapshot& snapshot) {
  return HStack({.alignment = VerticalAlignment::center, .spacing = 16},
                {summaryColumn(snapshot),
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, freedHistoryChart(snapshot))
                     .frame({.maxWidth = infinity, .alignment = Alignment::center()})});
}

}  // namespace mossgate
