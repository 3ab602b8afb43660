#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/view.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

inline constexpr double kChartRowHeight = 52.0;
inline constexpr double kChartMinimumBarHeight = 3.0;

// The largest day's bytes, never below 1 (so an empty or all-zero history
// divides safely).
[[nodiscard]] std::int64_t chartScaleMaximum(const std::vector<WidgetSnapshot::DayTotal>& days);

// A day's bar height: proportional to the largest day's full row, at least a
// visible stub; zero and negative days get the stub.
[[nodiscard]] double chartBarHeight(std::int64_t bytes, std::int64_t scaleMaximum);

// The caption, then the row of day bars, oldest first as the list holds them.
[[nodiscard]] std::vector<ui::View> freedHistoryChart(const WidgetSnapshot& snapshot);

}  // namespace mossgate
