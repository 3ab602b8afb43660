// mossgate-widget's command line: the family, the autostart switch, and a
// clear refusal of anything else.

#include "apps/mossgate-widget/options.h"

#include <gtest/gtest.h>

namespace mossgatewidget {
namespace {

using widgetkit::WidgetFamily;

// Catches a family read wrongly, a value taken from the next option, or a
// mistake that starts the widget anyway.
TEST(WidgetOptions, ParsesFamilyAndAutostartAndRefusesTheRest) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<WidgetFamily> family;
    bool autostart;
    const char* error;  // empty when the arguments are accepted
  } cases[] = {
      {{}, std::nullopt, false, ""},
      {{"--family", "small"}, WidgetFamily::systemSmall, false, ""},
      {{"--family=medium"}, WidgetFamily::systemMedium, false, ""},
      {{"--autostart"}, std::nullopt, true, ""},
      {{"--family"}, std::nullopt, false, "--family needs a value: small or medium"},
      {{"--family", "large"}, std::nullopt, false, "--family is small or medium, not \"large\""},
      {{"--autostart", "--family", "small"}, std::nullopt, false, "--autostart takes no other option"},
      {{"medium"}, std::nullopt, false, "unknown argument \"medium\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParseResult parsed = parseOptions(c.arguments);
    if (*c.error != '\0') {
      EXPECT_FALSE(parsed.options);
      EXPECT_EQ(parsed.error, c.error);
      continue;
    }
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->family, c.family);
    EXPECT_EQ(parsed.options->autostart, c.autostart);
  }
}

// Catches a consent flag taken without --autostart, where it agrees to
// nothing, or lost with it.
TEST(WidgetOptions, YesGoesWithAutostart) {
  const ParseResult agreed = parseOptions({"--autostart", "--yes"});
  ASSERT_TRUE(agreed.options) << agreed.error;
  EXPECT_TRUE(agreed.options->yes);
  EXPECT_FALSE(parseOptions({"--autostart"}).options->yes);
  EXPECT_EQ(parseOptions({"--yes"}).error, "--yes goes with --autostart");
}

}  // namespace
}  // namespace mossgatewidget
