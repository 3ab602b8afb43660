#pragma once

// Which way the widget reaches the desktop, chosen before GTK opens a
// display. On Wayland only a layer shell makes a window desktop furniture
// (below the others, on every workspace, out of the switcher, placed by
// itself); without one, XWayland still lets the window ask for all of that,
// which GNOME and KDE honour, so there the widget goes through X11. A
// backend the user chose is kept. Under GNOME Shell with the package's
// extension, the shell itself starts the widget as a Wayland client it knows
// and makes its window desktop furniture: then Wayland, whatever else.

namespace mossgatewidget {

// Set by the GNOME Shell extension for the widget it starts, to "gnome-shell".
inline constexpr const char* kShellHostVariable = "MOSSGATE_WIDGET_HOST";

struct DesktopOffer {
  bool backendChosenByUser = false;  // GDK_BACKEND is set
  bool waylandCompositor = false;    // a compositor answers at $WAYLAND_DISPLAY
  bool xDisplay = false;             // $DISPLAY is set
  bool layerShellHost = false;       // this build has the layer-shell host
  bool compositorLayerShell = false;  // the compositor offers zwlr_layer_shell_v1
  bool hostedByShell = false;  // started by the GNOME Shell extension, on its own Wayland connection
};

enum class DisplayChoice {
  asGtkChooses,       // the user's backend, or the only one there is
  waylandLayerShell,  // a layer surface on the bottom layer
  xwayland,           // GDK_BACKEND=x11: the EWMH hints do the work
  waylandWindow,      // an ordinary window, nothing better at hand
  waylandShellHosted,  // GDK_BACKEND=wayland: the shell's extension does the work
};

[[nodiscard]] DisplayChoice chooseDisplay(const DesktopOffer& offer);

}  // namespace mossgatewidget
