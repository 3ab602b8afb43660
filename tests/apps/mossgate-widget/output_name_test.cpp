#include "apps/mossgate-widget/output_name.h"

#include <gtest/gtest.h>

namespace mossgatewidget {
namespace {

const ScreenArea kLeft{0, 0, 1920, 1080};

// Catches a place kept under a name that another way onto the same desktop
// does not give the monitor: XWayland's stand-in instead of the
// compositor's name, a connector passed over for make and model, or a
// monitor without any name kept under nothing.
TEST(OutputName, OneNamePerOutputWhicheverWayTheDesktopIsReached) {
  const struct {
    const char* what;
    OutputIdentity output;
    std::string name;
  } cases[] = {
      {"X11's RandR output", {"DP-1", "", "", "", kLeft, 0}, "DP-1"},
      {"a Wayland output", {"DP-1", "Dell Inc.", "U2720Q", "", kLeft, 0}, "DP-1"},
      {"XWayland, the compositor asked", {"XWAYLAND0", "", "", "DP-1", kLeft, 0}, "DP-1"},
      {"XWayland, make and model known", {"XWAYLAND1", "Dell Inc.", "U2720Q", "", kLeft, 1}, "Dell Inc. U2720Q"},
      {"XWayland, nothing more known", {"XWAYLAND0", "", "", "", kLeft, 0}, "XWAYLAND0"},
      {"no connector, make and model", {"", "Dell Inc.", "U2720Q", "", kLeft, 0}, "Dell Inc. U2720Q"},
      {"no connector, only a model", {"", "", "U2720Q", "", kLeft, 0}, "U2720Q"},
      {"nothing but its place", {"", "", "", "", {1920, 0, 1280, 1024}, 1}, "1280x1024+1920+0"},
      {"a compositor's name outside XWayland is not used", {"HDMI-A-1", "", "", "DP-1", kLeft, 0}, "HDMI-A-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stableOutputName(c.output), c.name);
    EXPECT_EQ(outputNames(c.output).front(), c.name);
  }
}

// Catches a place saved by an earlier version that is lost: it kept the
// connector as the display server gave it (XWAYLAND0 under XWayland) or,
// without one, the geometry; each is still read, after the stable name
// and never twice.
TEST(OutputName, EarlierNamesAreReadAfterTheStableOne) {
  const struct {
    const char* what;
    OutputIdentity output;
    std::vector<std::string> names;
  } cases[] = {
      {"XWayland's stand-in", {"XWAYLAND0", "", "", "DP-1", kLeft, 0}, {"DP-1", "XWAYLAND0"}},
      {"Wayland, the same output's stand-in", {"DP-2", "", "", "", kLeft, 1}, {"DP-2", "XWAYLAND1"}},
      {"the geometry", {"", "Dell Inc.", "U2720Q", "", kLeft, 0}, {"Dell Inc. U2720Q", "1920x1080+0+0"}},
      {"nothing earlier than the geometry", {"", "", "", "", kLeft, 0}, {"1920x1080+0+0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outputNames(c.output), c.names);
  }
}

// Catches a real connector taken for XWayland's stand-in, or the reverse.
TEST(OutputName, KnowsXWaylandsStandIns) {
  for (const char* standIn : {"XWAYLAND0", "XWAYLAND12"}) EXPECT_TRUE(isXWaylandStandIn(standIn)) << standIn;
  for (const char* connector : {"XWAYLAND", "XWAYLAND-1", "XWAYLANDX", "DP-1", "xwayland0", ""}) {
    EXPECT_FALSE(isXWaylandStandIn(connector)) << connector;
  }
}

}  // namespace
}  // namespace mossgatewidget
