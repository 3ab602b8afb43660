#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/view.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

inline constexpr double kChartRowHeight = 52.0;
inline constexpr double kChartMinimumBarHeight = 3.0;
inline constexpr int kChartDays = 30;

// One slot per local day, oldest first: the bytes freed that day, or nothing
// when the history has no entry for it.
using ChartSlots = std::array<std::optional<std::int64_t>, kChartDays>;

// The 30 local days that end on the day of the snapshot's scan, filled from
// the history by date (the order and length of the list do not matter):
// entries of one day add up, entries outside the window are left out, and a
// negative count, which no clean can free, counts as nothing.
[[nodiscard]] ChartSlots chartSlots(const WidgetSnapshot& snapshot);

// The largest slot's bytes, never below 1 (so an empty or all-zero history
// divides safely).
[[nodiscard]] std::int64_t chartScaleMaximum(const ChartSlots& slots);

// A day's bar height: proportional to the largest day's full row, at least a
// visible stub; zero days get the stub.
[[nodiscard]] double chartBarHeight(std::int64_t bytes, std::int64_t scaleMaximum);

// The caption, then the row of 30 day slots, oldest first.
[[nodiscard]] std::vector<ui::View> freedHistoryChart(const WidgetSnapshot& snapshot);

}  // namespace mossgate
