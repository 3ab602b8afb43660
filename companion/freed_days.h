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

// Exactly `dayCount` elements, one per local date, for the dates that end
// with the one holding `now`, oldest first. Each is dated at the first moment
// of its date (its local midnight where the clock has one), so none lies
// after `now`, and holds the bytes freed that date: zero without a clean,
// never negative (a negative record counts nothing), at most INT64_MAX.
// A date the clock skipped has no element, and the window reaches one date
// further back instead. Empty only when `dayCount` is not positive or `now` has no local date.
[[nodiscard]] std::vector<WidgetSnapshot::DayTotal> freedPerDay(const std::vector<CleanRecord>& cleans, std::time_t now,
                                                                int dayCount = kWidgetHistoryDays);

// Every clean's freed bytes added up, negative records left out, at most INT64_MAX.
[[nodiscard]] std::int64_t allTimeFreedBytes(const std::vector<CleanRecord>& cleans);

}  // namespace mossgate::companion
