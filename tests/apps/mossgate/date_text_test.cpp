// The history's dates in the user's language.

#include "apps/mossgate/date_text.h"

#include <string>

#include <gtest/gtest.h>

namespace mossgateapp {
namespace {

// Catches a date written the same way in every language ("12/17/26"), or
// in the machine's time zone when another is asked for.
TEST(DateTextTest, FollowsTheLocaleAndTheTimeZone) {
  constexpr double kMoment = 1797517440;  // 2026-12-17 14:24 UTC
  const struct {
    const char* locale;
    const char* timeZone;
    const char* date;  // what the date part must read
    const char* time;
  } cases[] = {
      {"en_US.UTF-8", "UTC", "Dec 17, 2026", "2:24"},
      {"de_DE.UTF-8", "UTC", "17.12.2026", "14:24"},
      {"fr_FR.UTF-8", "UTC", "17 déc. 2026", "14:24"},
      {"ja_JP.UTF-8", "UTC", "2026/12/17", "14:24"},
      {"de_DE.UTF-8", "Asia/Tokyo", "17.12.2026", "23:24"},
  };
  for (const auto& c : cases) {
    const std::string text = dateTimeText(kMoment, c.locale, c.timeZone);
    EXPECT_NE(text.find(c.date), std::string::npos) << c.locale << ": " << text;
    EXPECT_NE(text.find(c.time), std::string::npos) << c.locale << ": " << text;
    EXPECT_EQ(text.find("12/17/26"), std::string::npos) << c.locale << ": " << text;
  }
}

}  // namespace
}  // namespace mossgateapp
