// The window's counts in the user's language.

#include "apps/mossgate/number_text.h"

#include <gtest/gtest.h>

namespace mossgateapp {
namespace {

// Catches a count written with no grouping, or with one language's grouping in every language.
TEST(NumberTextTest, GroupsDigitsAsTheLanguageDoes) {
  const struct {
    const char* locale;
    std::int64_t count;
    const char* text;
  } cases[] = {
      {"en_US.UTF-8", 41217, "41,217"},
      {"de_DE.UTF-8", 41217, "41.217"},
      {"fr_FR.UTF-8", 41217, "41\u202f217"},
      {"hi_IN.UTF-8", 12345678, "1,23,45,678"},
      {"en_US.UTF-8", 7, "7"},
      {"C", 1000000, "1,000,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.count, c.locale), c.text) << c.locale;
}

}  // namespace
}  // namespace mossgateapp
