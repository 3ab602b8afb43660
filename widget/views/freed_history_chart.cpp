#include "widget/views/freed_history_chart.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "widget/views/localized_label.h"

namespace mossgate {

using namespace ui;

namespace {

constexpr double kBarCornerRadius = 1.5;
constexpr double kBarSpacing = 2.0;

// Far beyond any real date (some 30 000 years either way) yet well inside
// time_t, so a stored 1e308 never reaches the conversion.
constexpr double kFarthestSeconds = 1e12;

// The day that holds `date` on the user's local calendar (TZ, else the
// system's zone), as a count of days; nothing for dates no calendar holds.
std::optional<std::int64_t> localDayNumber(foundation::Date date) {
  const double seconds = std::floor(date.timeIntervalSince1970());
  if (!(std::fabs(seconds) < kFarthestSeconds)) return std::nullopt;
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year{parts.tm_year + 1900},
                                        std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                        std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
  return std::chrono::sys_days{day}.time_since_epoch().count();
}

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

View dayBar(std::int64_t bytes, std::int64_t scaleMaximum) {
  const ShapeStyle fill = bytes > 0 ? ShapeStyle::green().gradient() : ShapeStyle::quaternary();
  return UnevenRoundedRectangle({.topLeading = kBarCornerRadius, .topTrailing = kBarCornerRadius},
                                RoundedCornerStyle::continuous)
      .fill(fill)
      .frame({.maxWidth = infinity})
      .frame({.height = chartBarHeight(bytes, scaleMaximum)});
}

}  // namespace

ChartSlots chartSlots(const WidgetSnapshot& snapshot) {
  ChartSlots slots;
  const std::optional<std::int64_t> lastDay = localDayNumber(snapshot.lastScan);
  if (!lastDay) return slots;
  for (const WidgetSnapshot::DayTotal& day : snapshot.days) {
    const std::optional<std::int64_t> number = localDayNumber(day.date);
    if (!number || *number > *lastDay || *lastDay - *number >= kChartDays) continue;
    std::optional<std::int64_t>& slot = slots[static_cast<std::size_t>(kChartDays - 1 - (*lastDay - *number))];
    slot = saturatingSum(slot.value_or(0), std::max<std::int64_t>(day.bytes, 0));
  }
  return slots;
}

std::int64_t chartScaleMaximum(const ChartSlots& slots) {
  std::int64_t largest = 1;
  for (const std::optional<std::int64_t>& slot : slots) largest = std::max(largest, slot.value_or(0));
  return largest;
}

double chartBarHeight(std::int64_t bytes, std::int64_t scaleMaximum) {
  const double height = static_cast<double>(bytes) * kChartRowHeight / static_cast<double>(scaleMaximum);
  return std::max(height, kChartMinimumBarHeight);
}

std::vector<View> freedHistoryChart(const WidgetSnapshot& snapshot) {
  const ChartSlots slots = chartSlots(snapshot);
  const std::int64_t scaleMaximum = chartScaleMaximum(slots);
  std::vector<View> bars;
  bars.reserve(slots.size());
  // A day without an entry keeps its place in the row, empty.
  for (const std::optional<std::int64_t>& slot : slots) {
    bars.push_back(slot ? dayBar(*slot, scaleMaximum) : Spacer(0));
  }

  View caption = Text(localizedLabel("FREED \u00B7 30 DAYS"))
                     .font(Font::system(8, FontWeight::semibold, FontDesign::monospaced))
                     .tracking(1)
                     .foregroundStyle(ShapeStyle::secondary());
  View row = HStack({.alignment = VerticalAlignment::bottom, .spacing = kBarSpacing}, std::move(bars))
                 .frame({.height = kChartRowHeight, .alignment = Alignment::bottom()});
  return {std::move(caption), std::move(row)};
}

}  // namespace mossgate
