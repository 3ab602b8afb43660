#include "widget/views/freed_history_chart.h"

#include <algorithm>
#include <cstdint>

#include "localization/localized_label.h"

namespace mossgate {

using namespace ui;

namespace {

constexpr double kBarCornerRadius = 1.5;
constexpr double kBarSpacing = 2.0;

View dayBar(std::int64_t bytes, std::int64_t scaleMaximum) {
  // The fill tells an empty day from a tiny one, as both can have the same stub height.
  const ShapeStyle fill = bytes > 0 ? ShapeStyle::green().gradient() : ShapeStyle::quaternary();
  return UnevenRoundedRectangle({.topLeading = kBarCornerRadius, .topTrailing = kBarCornerRadius},
                                RoundedCornerStyle::continuous)
      .fill(fill)
      .frame({.maxWidth = infinity})
      .frame({.height = chartBarHeight(bytes, scaleMaximum)});
}

}  // namespace

std::int64_t chartScaleMaximum(const std::vector<WidgetSnapshot::DayTotal>& days) {
  // Starting at 1 keeps the divisor in chartBarHeight positive.
  std::int64_t largest = 1;
  for (const WidgetSnapshot::DayTotal& day : days) largest = std::max(largest, day.bytes);
  return largest;
}

double chartBarHeight(std::int64_t bytes, std::int64_t scaleMaximum) {
  // With a largest day of 8 GB, a 2 GB day gets 2 * 52 / 8 = 13, while a 0.1 GB day gets 0.65 and
  // is raised to 3.
  const double height = static_cast<double>(bytes) * kChartRowHeight / static_cast<double>(scaleMaximum);
  return std::max(height, kChartMinimumBarHeight);
}

std::vector<View> freedHistoryChart(const WidgetSnapshot& snapshot) {
  const std::int64_t scaleMaximum = chartScaleMaximum(snapshot.days);
  std::vector<View> bars;
  bars.reserve(snapshot.days.size());
  for (const WidgetSnapshot::DayTotal& day : snapshot.days) bars.push_back(dayBar(day.bytes, scaleMaximum));

  View caption = Text(localizedLabel("FREED \u00B7 30 DAYS"))
                     .font(Font::system(8, FontWeight::semibold, FontDesign::monospaced))
                     .tracking(1)
                     .foregroundStyle(ShapeStyle::secondary());
  View row = HStack({.alignment = VerticalAlignment::bottom, .spacing = kBarSpacing}, std::move(bars))
                 .frame({.height = kChartRowHeight, .alignment = Alignment::bottom()});
  return {std::move(caption), std::move(row)};
}

}  // namespace mossgate
