#include "companion/freed_days.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace mossgate::companion {

namespace {

// Daylight-saving changes and zone moves shift clocks by whole quarter hours.
constexpr std::time_t kQuarterHour = 15 * 60;
// More steps than any day's shift could take.
constexpr int kMostSteps = 4 * 48;

// The local date that holds `time`, as days since 1970-01-01 on that
// calendar; nothing when the time has no local date.
std::optional<std::int64_t> localDate(std::time_t time) {
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{parts.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The first moment of the local date `date`, or nothing for a date the
// clock skipped (Samoa went from 29 to 31 December 2011). mktime finds the
// offset in force at the date's midnight; where that midnight does not
// exist (a clock put forward at 00:00) it may answer with a moment of the
// day before, so the answer moves in quarter hours until it lies on the
// date, and a move that overshoots both ways finds no moment there.
std::optional<std::time_t> startOfLocalDate(std::int64_t date) {
  const std::chrono::year_month_day civil{std::chrono::sys_days{std::chrono::days{date}}};
  std::tm parts{};
  parts.tm_year = static_cast<int>(civil.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(civil.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(civil.day()));
  parts.tm_isdst = -1;
  std::time_t start = std::mktime(&parts);
  int direction = 0;
  for (int step = 0; step < kMostSteps; ++step) {
    const std::optional<std::int64_t> on = localDate(start);
    if (!on) return std::nullopt;
    if (*on == date) {
      // Back to the first quarter hour that still lies on the date.
      while (localDate(start - kQuarterHour) == date) start -= kQuarterHour;
      return start;
    }
    const int towards = *on < date ? 1 : -1;
    if (direction != 0 && towards != direction) return std::nullopt;
    direction = towards;
    start += towards * kQuarterHour;
  }
  return std::nullopt;
}

std::int64_t saturatingSum(std::int64_t total, std::int64_t more) {
  return total > std::numeric_limits<std::int64_t>::max() - more ? std::numeric_limits<std::int64_t>::max()
                                                                 : total + more;
}

// Whether a record counts towards freed bytes: a real time, and bytes a
// clean can have freed. A negative count in the history is damage, not a
// clean, and no count the widget shows may go below zero.
bool counts(const CleanRecord& clean) { return std::isfinite(clean.time) && clean.freedBytes > 0; }

// Seconds that the local-date lookup can take without leaving time_t's range.
constexpr double kFarthestSeconds = 1e12;

}  // namespace

std::vector<WidgetSnapshot::DayTotal> freedPerDay(const std::vector<CleanRecord>& cleans, std::time_t now,
                                                  int dayCount) {
  if (dayCount <= 0) return {};
  ::tzset();
  const std::optional<std::int64_t> today = localDate(now);
  if (!today) return {};

  // Back from today, the dates the clock showed, each with its first moment
  // (never later than now: the widget is told of no day that has not begun).
  std::vector<std::int64_t> dates;
  std::vector<WidgetSnapshot::DayTotal> days;
  for (std::int64_t date = *today; static_cast<int>(days.size()) < dayCount && *today - date < 2 * dayCount; --date) {
    const std::optional<std::time_t> start = startOfLocalDate(date);
    if (!start) continue;
    dates.push_back(date);
    days.push_back({.date = foundation::Date::fromTimeIntervalSince1970(static_cast<double>(std::min(*start, now))),
                    .bytes = 0});
  }
  std::reverse(dates.begin(), dates.end());
  std::reverse(days.begin(), days.end());

  for (const CleanRecord& clean : cleans) {
    if (!counts(clean) || std::fabs(clean.time) >= kFarthestSeconds) continue;
    const std::optional<std::int64_t> date = localDate(static_cast<std::time_t>(std::floor(clean.time)));
    if (!date) continue;
    const auto at = std::lower_bound(dates.begin(), dates.end(), *date);
    if (at == dates.end() || *at != *date) continue;
    std::int64_t& bytes = days[static_cast<std::size_t>(at - dates.begin())].bytes;
    bytes = saturatingSum(bytes, clean.freedBytes);
  }
  return days;
}

std::int64_t allTimeFreedBytes(const std::vector<CleanRecord>& cleans) {
  std::int64_t total = 0;
  for (const CleanRecord& clean : cleans) {
    if (clean.freedBytes > 0) total = saturatingSum(total, clean.freedBytes);
  }
  return total;
}

}  // namespace mossgate::companion
