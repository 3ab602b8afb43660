// A row looked inside, as the dialog lists it.

#include "apps/mossgate/inside_view.h"

#include <gtest/gtest.h>

namespace {

using mossgate::companion::InsidePart;
using mossgateapp::InsideLine;

// Catches parts past the shown ones dropped without a word (their count and
// bytes go to the "more parts" line), the files of a folder named as the
// folder itself, a path not shortened to "~", and an age for an empty part
// or one that runs backwards for a date in the future.
TEST(InsideViewTest, LinesShowTheLargestAndCountTheRest) {
  constexpr std::int64_t kNow = 1'800'000'000;
  constexpr std::int64_t kDay = 86400;
  const std::vector<InsidePart> parts = {
      {.path = "/home/a/.cache/pip/http", .filesTogether = false, .bytes = 900, .entries = 9, .lastModified = kNow - 3 * kDay},
      {.path = "/home/a/.cache/pip", .filesTogether = true, .bytes = 500, .entries = 2, .lastModified = kNow + 60},
      {.path = "/home/a/.cache/pip/empty", .filesTogether = false, .bytes = 10, .entries = 1, .lastModified = 0},
      {.path = "/home/a/.cache/pip/x", .filesTogether = false, .bytes = 5, .entries = 1, .lastModified = kNow},
      {.path = "/home/a/.cache/pip/y", .filesTogether = false, .bytes = 4, .entries = 1, .lastModified = kNow},
  };
  const auto view = mossgateapp::insideView(parts, "/home/a", kNow, 3);
  EXPECT_EQ(view.lines, (std::vector<InsideLine>{{"~/.cache/pip/http", 900, 3},
                                                 {"Files directly in ~/.cache/pip", 500, 0},
                                                 {"~/.cache/pip/empty", 10, std::nullopt}}));
  EXPECT_EQ(view.moreParts, 2u);
  EXPECT_EQ(view.moreBytes, 9);
  EXPECT_EQ(mossgateapp::insideView(parts, "/home/a", kNow).moreParts, 0u);
}

}  // namespace
