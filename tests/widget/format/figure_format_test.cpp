#include "widget/format/figure_format.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mossgate {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// CLDR separates number and unit with a space in some German patterns and a
// no-break space in others; which one is ICU's data, not this code's choice.
std::string withPlainSpaces(std::string text) {
  for (const std::string noBreak : {"\u00A0", "\u202F"}) {
    for (auto at = text.find(noBreak); at != std::string::npos; at = text.find(noBreak, at + 1)) {
      text.replace(at, noBreak.size(), " ");
    }
  }
  return text;
}

// 2026-07-15 12:00:00 UTC, far from any daylight-saving change.
const foundation::Date kNow = foundation::Date::fromTimeIntervalSince1970(1784116800.0);

// Catches wrong unit choice at the boundaries (including the carry from
// "1,000 kB" to "1 MB"), wrong fraction digits, a digit instead of the word
// for zero, an appended exact count, and hidden or clamped negatives, in the
// two languages the widget must read right in.
TEST(ByteCountText, FormatsEachCountInEnglishAndGerman) {
  const struct {
    std::int64_t bytes;
    const char* english;
    const char* german;
  } cases[] = {
      {0, "Zero kB", "Null kB"},
      {1, "1 byte", "1 Byte"},
      {999, "999 bytes", "999 Byte"},
      {1000, "1 kB", "1 kB"},
      {1500, "2 kB", "2 kB"},
      {999'499, "999 kB", "999 kB"},
      {999'500, "1 MB", "1 MB"},
      {1'250'000, "1.3 MB", "1,3 MB"},
      {999'949'999, "999.9 MB", "999,9 MB"},
      {999'950'000, "1 GB", "1 GB"},
      {12'400'000'000, "12.4 GB", "12,4 GB"},
      {12'345'678'901, "12.35 GB", "12,35 GB"},
      {312'000'000'000, "312 GB", "312 GB"},
      {4'000'000'000'000, "4 TB", "4 TB"},
      {kMax, "9.22 EB", "9,22 EB"},
      {-5, "-5 bytes", "-5 Byte"},
      {-12'400'000'000, "-12.4 GB", "-12,4 GB"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22 EB", "-9,22 EB"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.bytes);
    EXPECT_EQ(byteCountText(testCase.bytes, "en_US.UTF-8"), testCase.english);
    EXPECT_EQ(withPlainSpaces(byteCountText(testCase.bytes, "de_DE.UTF-8")), testCase.german);
  }
}

// Catches numbers in place of the named forms, abbreviated units, and the
// direction of past and future mixed up, in both languages.
TEST(RelativeTimeText, FormatsEachDistanceInEnglishAndGerman) {
  const struct {
    double secondsFromNow;
    const char* english;
    const char* german;
  } cases[] = {
      {0.0, "now", "jetzt"},
      {-0.4, "now", "jetzt"},
      {-86400.0, "yesterday", "gestern"},
      {3600.0, "in 1 hour", "in 1 Stunde"},
      {7200.0, "in 2 hours", "in 2 Stunden"},
      {-300.0, "5 minutes ago", "vor 5 Minuten"},
      {-5400.0, "1 hour ago", "vor 1 Stunde"},
      {-3.0 * 86400.0, "3 days ago", "vor 3 Tagen"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.secondsFromNow);
    const foundation::Date date = kNow.addingTimeInterval(testCase.secondsFromNow);
    EXPECT_EQ(relativeTimeText(date, kNow, "en_US.UTF-8"), testCase.english);
    EXPECT_EQ(withPlainSpaces(relativeTimeText(date, kNow, "de_DE.UTF-8")), testCase.german);
  }
}

// Catches an empty text (or a hang) for points in time the calendar cannot
// count to: any finite date decodes, so any must read as something.
TEST(RelativeTimeText, TellsEvenAbsurdDistances) {
  for (const double seconds : {1e15, -1e15, 1e300, -1.7e308}) {
    SCOPED_TRACE(seconds);
    const foundation::Date date{seconds};
    EXPECT_NE(relativeTimeText(date, kNow, "en_US.UTF-8").find("years"), std::string::npos);
    EXPECT_NE(relativeTimeText(date, kNow, "de_DE.UTF-8").find("Jahr"), std::string::npos);
  }
}

// Catches the environment read in the wrong order, a code set or modifier
// breaking the name, and anything but English when no usable locale is set.
TEST(FigureFormatLocale, FollowsTheEnvironment) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "Zero kB"},
      {nullptr, nullptr, "de_DE.UTF-8", "Null kB"},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "Null kB"},
      {"en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", "Zero kB"},
      {"", "", "de_AT.UTF-8@euro", "Null kB"},
      {"C", nullptr, "de_DE.UTF-8", "Zero kB"},
      {"POSIX", nullptr, nullptr, "Zero kB"},
      {"xx_YY", nullptr, nullptr, "Zero kB"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.lcAll ? testCase.lcAll : "-") + " " +
                 (testCase.lcMessages ? testCase.lcMessages : "-") + " " + (testCase.lang ? testCase.lang : "-"));
    const auto set = [](const char* name, const char* value) {
      if (value == nullptr) {
        ASSERT_EQ(::unsetenv(name), 0);
      } else {
        ASSERT_EQ(::setenv(name, value, 1), 0);
      }
    };
    set("LC_ALL", testCase.lcAll);
    set("LC_MESSAGES", testCase.lcMessages);
    set("LANG", testCase.lang);
    EXPECT_EQ(byteCountText(0), testCase.expected);
  }
  (void)::unsetenv("LC_ALL");
  (void)::unsetenv("LC_MESSAGES");
  (void)::unsetenv("LANG");
}

// Catches a relative time measured against anything but the current time.
TEST(RelativeTimeText, MeasuresAgainstTheCurrentTime) {
  ASSERT_EQ(::setenv("LC_ALL", "de_DE.UTF-8", 1), 0);
  EXPECT_EQ(relativeTimeText(foundation::Date::now()), "jetzt");
  EXPECT_EQ(withPlainSpaces(relativeTimeText(foundation::Date::now().addingTimeInterval(-600.0))), "vor 10 Minuten");
  (void)::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace mossgate
