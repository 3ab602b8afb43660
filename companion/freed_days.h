#pragma once

// The widget's history figures from the clean history: bytes freed on each of
// the last 30 local days and over all time. Day boundaries are local
// midnights in the user's time zone (TZ, else the system's), so a day across a
// daylight-saving change is 23 or 25 hours long.

#include <cstdint>
#include <ctime>
#include <vector>

#include "companion/clean_history.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate::companion {

inline constexpr int kWidgetHistoryDays = 30;

// Exactly `dayCount` days ending with the one that holds `now`, oldest first;
// each dated at its local midnight, zero when nothing was freed that day.
[[nodiscard]] std::vector<WidgetSnapshot::DayTotal> freedPerDay(const std::vector<CleanRecord>& cleans, std::time_t now,
                                                                int dayCount = kWidgetHistoryDays);

[[nodiscard]] std::int64_t allTimeFreedBytes(const std::vector<CleanRecord>& cleans);

}  // namespace mossgate::companion
