#include "companion/freed_days.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mossgate::companion {

namespace {

// The local midnight that starts the day `daysBack` days before the one
// holding `now`. mktime normalises the day of the month and, with tm_isdst
// unknown, finds the offset in force at that midnight.
std::time_t localMidnight(std::time_t now, int daysBack) {
  std::tm parts{};
  (void)::localtime_r(&now, &parts);
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  parts.tm_mday -= daysBack;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

}  // namespace

std::vector<WidgetSnapshot::DayTotal> freedPerDay(const std::vector<CleanRecord>& cleans, std::time_t now,
                                                  int dayCount) {
  if (dayCount <= 0) return {};
  ::tzset();
  // starts[i] begins day i (oldest first); starts[dayCount] is tomorrow.
  std::vector<std::time_t> starts;
  for (int daysBack = dayCount - 1; daysBack >= -1; --daysBack) starts.push_back(localMidnight(now, daysBack));

  std::vector<WidgetSnapshot::DayTotal> days;
  for (int i = 0; i < dayCount; ++i) {
    days.push_back({.date = foundation::Date::fromTimeIntervalSince1970(static_cast<double>(starts[i])), .bytes = 0});
  }
  for (const CleanRecord& clean : cleans) {
    if (!std::isfinite(clean.time)) continue;
    const double time = clean.time;
    if (time < static_cast<double>(starts.front()) || time >= static_cast<double>(starts.back())) continue;
    const auto after = std::upper_bound(starts.begin(), starts.end(), time,
                                        [](double t, std::time_t start) { return t < static_cast<double>(start); });
    days[static_cast<size_t>(after - starts.begin() - 1)].bytes += clean.freedBytes;
  }
  return days;
}

std::int64_t allTimeFreedBytes(const std::vector<CleanRecord>& cleans) {
  std::int64_t total = 0;
  for (const CleanRecord& clean : cleans) total += clean.freedBytes;
  return total;
}

}  // namespace mossgate::companion
