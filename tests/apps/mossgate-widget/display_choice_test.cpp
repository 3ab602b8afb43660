#include "apps/mossgate-widget/display_choice.h"

#include <gtest/gtest.h>

namespace mossgatewidget {
namespace {

// Catches a widget left an ordinary Wayland window where XWayland would
// make it a desktop widget, a layer shell passed over, or the user's own
// GDK_BACKEND overridden.
TEST(DisplayChoice, XWaylandWhereWaylandOffersNoDesktopPlace) {
  const struct {
    const char* what;
    DesktopOffer offer;
    DisplayChoice choice;
  } cases[] = {
      {"X11 alone", {false, false, true, true, false}, DisplayChoice::asGtkChooses},
      {"the user's backend", {true, true, true, false, false}, DisplayChoice::asGtkChooses},
      {"the user's backend, layer shell offered", {true, true, true, true, true}, DisplayChoice::asGtkChooses},
      {"sway or KDE, host built", {false, true, true, true, true}, DisplayChoice::waylandLayerShell},
      {"sway or KDE without an X display", {false, true, false, true, true}, DisplayChoice::waylandLayerShell},
      {"sway or KDE, host not built", {false, true, true, false, true}, DisplayChoice::xwayland},
      {"GNOME, host built", {false, true, true, true, false}, DisplayChoice::xwayland},
      {"GNOME without XWayland", {false, true, false, true, false}, DisplayChoice::waylandWindow},
      {"no compositor answers, an X display", {false, false, true, false, false}, DisplayChoice::asGtkChooses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chooseDisplay(c.offer), c.choice);
  }
}

// Catches a widget started by the GNOME Shell extension that goes through
// XWayland, tries a layer shell, or keeps a GDK_BACKEND from the shell's
// environment: the shell then cannot tell its window from any other.
TEST(DisplayChoice, WaylandWhenTheShellHostsIt) {
  const struct {
    const char* what;
    DesktopOffer offer;
  } cases[] = {
      {"GNOME with XWayland", {.waylandCompositor = true, .xDisplay = true, .hostedByShell = true}},
      {"GNOME without XWayland", {.waylandCompositor = true, .hostedByShell = true}},
      {"a backend in the shell's environment",
       {.backendChosenByUser = true, .waylandCompositor = true, .xDisplay = true, .hostedByShell = true}},
      {"host built, a layer shell offered",
       {.waylandCompositor = true, .layerShellHost = true, .compositorLayerShell = true, .hostedByShell = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chooseDisplay(c.offer), DisplayChoice::waylandShellHosted);
  }
}

}  // namespace
}  // namespace mossgatewidget
