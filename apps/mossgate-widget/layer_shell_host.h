#pragma once

// The widget as a layer surface (wlroots compositors such as sway, KDE
// Plasma): on the bottom layer, under every window and on every workspace
// by the layer's nature, anchored to the output's top-right corner and
// moved by its margins, given the keyboard only when clicked (never where
// the compositor's layer shell is older than version 4). The namespace is
// the widget's own: KWin takes a surface in the namespace "desktop" for the
// desktop itself, which its switcher does not skip and its focus falls back
// to; in any other, on the bottom layer, KWin keeps it below the windows,
// out of the switcher and the taskbar, on every virtual desktop.
//
// Built with gtk4-layer-shell where the release ships it; without it every
// call is a no-op and layerShellHostBuilt() says so.

#include <gtk/gtk.h>

#include "apps/mossgate-widget/widget_placement.h"

namespace mossgatewidget {

inline constexpr const char* kLayerNamespace = "mossgate-widget";

[[nodiscard]] bool layerShellHostBuilt();

// Whether the display GTK opened is Wayland with a layer shell, and the
// host is built. Only after GTK has opened its display.
[[nodiscard]] bool layerShellOffered();

// Before the window is realised: it becomes a layer surface, without the
// keyboard until offerKeyboardOnClick.
void becomeLayerSurface(GtkWindow* window);

// Once the surface is on screen: the keyboard comes with a click on it.
void offerKeyboardOnClick(GtkWindow* window);

// On `monitor`, with the top and right margins.
void placeLayerSurface(GtkWindow* window, GdkMonitor* monitor, CornerMargins margins);

}  // namespace mossgatewidget
