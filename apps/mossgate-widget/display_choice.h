#pragma once

// Which way the widget reaches the desktop, chosen before GTK opens a
// display. On Wayland only a layer shell makes a window desktop furniture
// (below the others, on every workspace, out of the switcher, placed by
// itself); without one, XWayland still lets the window ask for all of that,
// which GNOME and KDE honour, so there the widget goes through X11. A
// backend the user chose is kept.

namespace mossgatewidget {

struct DesktopOffer {
  bool backendChosenByUser = false;  // GDK_BACKEND is set
  bool waylandCompositor = false;    // a compositor answers at $WAYLAND_DISPLAY
  bool xDisplay = false;             // $DISPLAY is set
  bool layerShellHost = false;       // this build has the layer-shell host
  bool compositorLayerShell = false;  // the compositor offers zwlr_layer_shell_v1
};

enum class DisplayChoice {
  asGtkChooses,       // the user's backend, or the only one there is
  waylandLayerShell,  // a layer surface on the bottom layer
  xwayland,           // GDK_BACKEND=x11: the EWMH hints do the work
  waylandWindow,      // an ordinary window, nothing better at hand
};

[[nodiscard]] DisplayChoice chooseDisplay(const DesktopOffer& offer);

}  // namespace mossgatewidget
