// The widget's 30-day window: local days in the user's time zone, across a
// daylight-saving change and across midnight; and the snapshot the
// companion writes from it, as the widget's chart draws it.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "companion/freed_days.h"
#include "companion/widget_snapshot_writer.h"
#include "tests/platform/ui/fixed_advance_measurer.h"
#include "tests/widget/views/widget_tree.h"
#include "widget/model/widget_snapshot_json.h"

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

// Checks what the widget is promised of a history: `count` elements, one
// per local date with no date left out between them, oldest first, none
// dated after `now`, the last on `now`'s date, no count below zero.
void expectOneElementPerLocalDate(const std::vector<mossgate::WidgetSnapshot::DayTotal>& days, std::time_t now,
                                  std::size_t count = 30) {
  ASSERT_EQ(days.size(), count);
  const auto localDateOf = [](double seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    (void)::localtime_r(&time, &parts);
    return std::make_tuple(parts.tm_year, parts.tm_mon, parts.tm_mday);
  };
  for (std::size_t i = 0; i < days.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(dateOf(days[i]), double(now));
    EXPECT_GE(days[i].bytes, 0);
    if (i > 0) {
      EXPECT_LT(localDateOf(dateOf(days[i - 1])), localDateOf(dateOf(days[i])));
      // The next local date begins where this one ends: none skipped.
      const double lastMoment = dateOf(days[i]) - 1;
      EXPECT_EQ(localDateOf(lastMoment), localDateOf(dateOf(days[i - 1])));
    }
  }
  EXPECT_EQ(localDateOf(dateOf(days.back())), localDateOf(double(now)));
}

// Catches a window that counts days in 24-hour steps or from one zone's
// midnights: around daylight-saving changes (also one at midnight, where
// the day begins at 01:00), across a year's end, and just after midnight,
// there are 30 elements, one per local date.
TEST(FreedDaysTest, ThirtyElementsOnePerLocalDateInEveryZone) {
  const struct {
    const char* zone;
    int year, month, day, hour, minute;
  } cases[] = {
      {"UTC", 2026, 12, 17, 9, 30},
      {"Europe/Berlin", 2026, 4, 10, 0, 0},
      {"Europe/Berlin", 2026, 11, 1, 23, 59},
      {"America/Sao_Paulo", 2018, 11, 20, 12, 0},  // 4 November 2018 began at 01:00
      {"America/Sao_Paulo", 2018, 11, 4, 1, 0},    // the first moment of that day
      {"Australia/Lord_Howe", 2026, 10, 20, 8, 0},  // half-hour changes
      {"Asia/Kathmandu", 2027, 1, 2, 0, 0},
      {"Pacific/Kiritimati", 2026, 1, 5, 23, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                      << ":" << c.minute);
    const TimeZone zone(c.zone);
    const std::time_t now = local(c.year, c.month, c.day, c.hour, c.minute);
    expectOneElementPerLocalDate(freedPerDay({}, now), now);
  }
}

// Catches a skipped date taking an element of its own (dated outside its
// day, or twice the next one): Samoa went from 29 to 31 December 2011, so
// 30 elements reach back to 1 December.
TEST(FreedDaysTest, ADateTheClockSkippedHasNoElement) {
  const TimeZone zone("Pacific/Apia");
  const std::time_t now = local(2011, 12, 31, 12, 0);
  const auto days = freedPerDay({{.time = double(local(2011, 12, 29, 23, 0)), .freedBytes = 3, .paths = {}, .failures = {}}},
                                now);
  expectOneElementPerLocalDate(days, now);
  EXPECT_EQ(dateOf(days[0]), double(local(2011, 12, 1, 0, 0)));
  EXPECT_EQ(dateOf(days[28]), double(local(2011, 12, 29, 0, 0)));
  EXPECT_EQ(days[28].bytes, 3);
  EXPECT_EQ(dateOf(days[29]), double(local(2011, 12, 31, 0, 0)));
}

// Catches damaged or extreme records reaching the widget as negative or
// wrapped-around counts: a negative record counts nothing, and sums stop
// at the largest count instead of overflowing.
TEST(FreedDaysTest, CountsAreNeverNegative) {
  const TimeZone zone("UTC");
  const std::time_t now = local(2026, 12, 17, 12, 0);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<CleanRecord> cleans = {
      {.time = double(now - 60), .freedBytes = -500, .paths = {}, .failures = {}},
      {.time = double(now - 3600), .freedBytes = 200, .paths = {}, .failures = {}},
      {.time = double(now - 86400), .freedBytes = kMax, .paths = {}, .failures = {}},
      {.time = double(now - 86400), .freedBytes = kMax, .paths = {}, .failures = {}},
      {.time = double(now - 2 * 86400), .freedBytes = std::numeric_limits<std::int64_t>::min(), .paths = {}, .failures = {}},
      {.time = std::numeric_limits<double>::quiet_NaN(), .freedBytes = 7, .paths = {}, .failures = {}},
      {.time = 1e300, .freedBytes = 9, .paths = {}, .failures = {}},
  };
  const auto days = freedPerDay(cleans, now);
  expectOneElementPerLocalDate(days, now);
  EXPECT_EQ(days[29].bytes, 200);
  EXPECT_EQ(days[28].bytes, kMax);
  EXPECT_EQ(days[27].bytes, 0);
  EXPECT_EQ(mossgate::companion::allTimeFreedBytes(cleans), kMax);
  EXPECT_EQ(mossgate::companion::allTimeFreedBytes({cleans[0], cleans[1]}), 200);
}

// Catches a written snapshot that tells the widget of a future scan or day,
// a negative figure, or a history other than 30 local dates oldest first,
// and a written form that does not read back the same.
TEST(WidgetSnapshotWriterTest, WritesThirtyPastLocalDatesAndNoNegativeFigure) {
  const TimeZone zone("Europe/Berlin");
  const std::time_t now = local(2026, 3, 30, 10, 0);
  const std::vector<CleanRecord> cleans = {
      {.time = double(now - 600), .freedBytes = 4'000'000'000, .paths = {}, .failures = {}},
      {.time = double(now + 86400), .freedBytes = 1, .paths = {}, .failures = {}},  // a clock ahead
  };
  const mossgate::WidgetSnapshot snapshot = mossgate::companion::makeWidgetSnapshot(-5, -1, now, cleans);
  EXPECT_EQ(snapshot.selectedBytes, 0);
  EXPECT_EQ(snapshot.quickCleanBytes, 0);
  EXPECT_EQ(snapshot.lastScan.timeIntervalSince1970(), double(now));
  EXPECT_EQ(snapshot.allTimeFreedBytes, 4'000'000'001);
  expectOneElementPerLocalDate(snapshot.days, now);
  EXPECT_EQ(snapshot.days.back().bytes, 4'000'000'000);

  const auto decoded = mossgate::decodeWidgetSnapshot(mossgate::encodeWidgetSnapshot(snapshot));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  ASSERT_EQ(decoded.snapshot().days.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(decoded.snapshot().days[i].date, snapshot.days[i].date);
}

// Catches a chart that disagrees with the history the companion keeps:
// drawn from what the writer stores, the bar of each local date stands at
// that date's place among 30, scaled to the busiest date.
TEST(WidgetSnapshotWriterTest, TheChartOfAWrittenSnapshotShowsEachDateInItsPlace) {
  const TimeZone zone("America/New_York");
  const std::time_t now = local(2026, 11, 2, 8, 0);  // the day after the autumn change
  const std::vector<CleanRecord> cleans = {
      {.time = double(local(2026, 11, 2, 7, 0)), .freedBytes = 400, .paths = {}, .failures = {}},
      {.time = double(local(2026, 11, 1, 1, 30)), .freedBytes = 200, .paths = {}, .failures = {}},
      {.time = double(local(2026, 10, 4, 0, 0)), .freedBytes = 100, .paths = {}, .failures = {}},
      {.time = double(local(2026, 10, 3, 23, 59)), .freedBytes = 10'000, .paths = {}, .failures = {}},  // 31 days back
  };
  const mossgate::WidgetSnapshot snapshot = mossgate::companion::makeWidgetSnapshot(1, 0, now, cleans);
  const testsupport::FixedAdvanceMeasurer measurer;
  const ui::LayoutResult laid = testsupport::layoutEntry({foundation::Date::now(), snapshot},
                                                         widgetkit::WidgetFamily::systemMedium, measurer);
  const auto bars = testsupport::ofKind(laid.root, ui::ViewKind::shape);
  ASSERT_EQ(bars.size(), 30u);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(i);
    const double expected = i == 29 ? 52.0 : i == 28 ? 26.0 : i == 0 ? 13.0 : 3.0;
    EXPECT_DOUBLE_EQ(bars[i]->frame.height, expected);
  }
}

}  // namespace
