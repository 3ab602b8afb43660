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
    const mossgate::Result<Options> parsed = parseOptions(c.arguments);
    if (*c.error != '\0') {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.problem(), c.error);
      EXPECT_EQ(parsed.kind(), mossgate::Problem::Kind::usage);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    EXPECT_EQ(parsed.value().family, c.family);
    EXPECT_EQ(parsed.value().autostart, c.autostart);
  }
}

// Catches a consent flag taken without --autostart, where it agrees to
// nothing, or lost with it.
TEST(WidgetOptions, YesGoesWithAutostart) {
  const mossgate::Result<Options> agreed = parseOptions({"--autostart", "--yes"});
  ASSERT_TRUE(agreed.ok()) << agreed.problem();
  EXPECT_TRUE(agreed.value().yes);
  EXPECT_FALSE(parseOptions({"--autostart"}).value().yes);
  EXPECT_EQ(parseOptions({"--yes"}).problem(), "--yes goes with --autostart");
}

}  // namespace
}  // namespace mossgatewidget
