// The widget's 30-day window: local days in the user's time zone, across a
// daylight-saving change and across midnight.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "companion/freed_days.h"

namespace {

using mossgate::companion::CleanRecord;
using mossgate::companion::freedPerDay;

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string old_;
};

// Seconds since the epoch of a local wall-clock time (isdst unknown).
std::time_t local(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

double dateOf(const mossgate::WidgetSnapshot::DayTotal& day) { return day.date.timeIntervalSince1970(); }

// Catches days cut at UTC midnight or as 24-hour steps: in Berlin, 29 March
// 2026 has 23 hours, and cleans on either side of each local midnight land on
// their own local day.
TEST(FreedDaysTest, DaylightSavingChangeKeepsLocalMidnights) {
  const TimeZone zone("Europe/Berlin");
  const std::time_t now = local(2026, 3, 30, 10, 0);
  const std::vector<CleanRecord> cleans = {
      {.time = double(local(2026, 3, 28, 23, 59, 59)), .freedBytes = 1, .paths = {}, .failures = {}},
      {.time = double(local(2026, 3, 29, 0, 0, 0)), .freedBytes = 10, .paths = {}, .failures = {}},
      {.time = double(local(2026, 3, 29, 23, 30)), .freedBytes = 100, .paths = {}, .failures = {}},
      {.time = double(local(2026, 3, 30, 0, 10)), .freedBytes = 1000, .paths = {}, .failures = {}},
      {.time = double(local(2026, 2, 28, 12, 0)), .freedBytes = 50000, .paths = {}, .failures = {}},  // 30 days back
  };
  const auto days = freedPerDay(cleans, now);
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(dateOf(days[29]), double(local(2026, 3, 30, 0, 0)));
  EXPECT_EQ(dateOf(days[28]), double(local(2026, 3, 29, 0, 0)));
  EXPECT_EQ(dateOf(days[29]) - dateOf(days[28]), 23 * 3600.0);
  EXPECT_EQ(dateOf(days[0]), double(local(2026, 3, 1, 0, 0)));
  EXPECT_EQ(days[29].bytes, 1000);
  EXPECT_EQ(days[28].bytes, 110);
  EXPECT_EQ(days[27].bytes, 1);
  for (int i = 0; i < 27; ++i) EXPECT_EQ(days[i].bytes, 0) << "day " << i;
  for (int i = 1; i < 30; ++i) EXPECT_LT(dateOf(days[i - 1]), dateOf(days[i]));
}

// Catches the autumn change (a 25-hour day) and a window that ends a day late.
TEST(FreedDaysTest, AutumnChangeAndCleansAfterNow) {
  const TimeZone zone("America/New_York");
  const std::time_t now = local(2026, 11, 2, 8, 0);
  const std::vector<CleanRecord> cleans = {
      {.time = double(local(2026, 11, 1, 23, 0)), .freedBytes = 7, .paths = {}, .failures = {}},
      {.time = double(local(2026, 11, 3, 0, 30)), .freedBytes = 9, .paths = {}, .failures = {}},  // tomorrow
  };
  const auto days = freedPerDay(cleans, now);
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(dateOf(days[29]) - dateOf(days[28]), 25 * 3600.0);
  EXPECT_EQ(days[28].bytes, 7);
  EXPECT_EQ(days[29].bytes, 0);
}

// Catches an off-by-one at midnight: half a minute into a day, a clean one
// minute ago belongs to yesterday.
TEST(FreedDaysTest, JustAfterMidnight) {
  const TimeZone zone("Asia/Tokyo");
  const std::time_t now = local(2026, 12, 16, 0, 0, 30);
  const std::vector<CleanRecord> cleans = {
      {.time = double(now - 60), .freedBytes = 5, .paths = {}, .failures = {}},
      {.time = double(now - 10), .freedBytes = 6, .paths = {}, .failures = {}},
  };
  const auto days = freedPerDay(cleans, now);
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(days[28].bytes, 5);
  EXPECT_EQ(days[29].bytes, 6);
  EXPECT_EQ(dateOf(days[29]), double(local(2026, 12, 16, 0, 0)));
  EXPECT_EQ(mossgate::companion::allTimeFreedBytes(cleans), 11);
}

}  // namespace
