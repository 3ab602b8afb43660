#include "tools/mossgate-widget-host/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace widgethost {
namespace {

// Catches arguments accepted that should be refused (and the reverse), and
// options parsed into the wrong field.
TEST(HostOptions, AcceptsTheDocumentedFormsAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // a part of the message; empty when the arguments are valid
  } cases[] = {
      {{"gallery"}, ""},
      {{"gallery", "--appearance", "dark", "--out-dir", "out"}, ""},
      {{"render", "--family", "small", "--out", "a.png"}, ""},
      {{"render", "--family", "medium", "--appearance", "dark", "--entry", "placeholder", "--out", "a.svg"}, ""},
      {{"tree", "--family", "medium"}, ""},
      {{"hit", "10", "20.5", "--family", "small"}, ""},
      {{"open", "--family", "small", "1", "2"}, ""},
      {{}, "no command"},
      {{"paint"}, "unknown command"},
      {{"render", "--out", "a.png"}, "needs --family"},
      {{"render", "--family", "large", "--out", "a.png"}, "small or medium"},
      {{"render", "--family", "small"}, "needs --out"},
      {{"render", "--family", "small", "--out", "a.jpg"}, ".png or .svg"},
      {{"render", "--family", "small", "--out", "a.png", "--appearance", "sepia"}, "light or dark"},
      {{"tree", "--family", "small", "--entry", "snapshot"}, "placeholder or timeline"},
      {{"tree", "--family", "small", "--colour"}, "unknown option"},
      {{"tree", "--family"}, "needs a value"},
      {{"tree", "--family", "small", "extra"}, "unexpected argument"},
      {{"hit", "10", "--family", "small"}, "X and Y"},
      {{"hit", "10", "y", "--family", "small"}, "numbers"},
      {{"hit", "nan", "1", "--family", "small"}, "numbers"},
      {{"hit", "1e999", "1", "--family", "small"}, "numbers"},
      {{"render", "--family", "small", "--out", "a.png", "--scale", "0"}, "--scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const mossgate::Result<Options> result = parseOptions(c.arguments);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.problem();
    } else {
      EXPECT_FALSE(result.ok());
      EXPECT_NE(result.problem().find(c.error), std::string::npos) << result.problem();
    }
  }
}

// Catches options that parse but land in the wrong field.
TEST(HostOptions, FillsEveryField) {
  const mossgate::Result<Options> result =
      parseOptions({"hit", "12.5", "-3", "--family", "medium", "--entry", "placeholder", "--appearance", "dark"});
  ASSERT_TRUE(result.ok());
  const Options& o = result.value();
  EXPECT_EQ(o.command, Command::hit);
  EXPECT_EQ(o.family, widgetkit::WidgetFamily::systemMedium);
  EXPECT_EQ(o.entry, widgetkit::EntryRequest::placeholder);
  EXPECT_EQ(o.appearance, ui::Appearance::dark);
  EXPECT_EQ(o.point, (ui::Point{12.5, -3}));
  const mossgate::Result<Options> defaults = parseOptions({"render", "--family", "small", "--out", "x.png"});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value().entry, widgetkit::EntryRequest::timeline);
  EXPECT_EQ(defaults.value().appearance, ui::Appearance::light);
  EXPECT_EQ(defaults.value().scale, 2.0);
}

}  // namespace
}  // namespace widgethost
