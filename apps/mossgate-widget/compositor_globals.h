#pragma once

// What the Wayland compositor of the session offers, asked over a
// connection of our own before or beside GTK's: whether it has the layer
// shell a desktop widget needs, and its outputs' names and places, which
// XWayland's own output names hide.

#include <optional>
#include <string>
#include <vector>

namespace mossgatewidget {

struct CompositorOutput {
  std::string name;  // empty when the compositor's wl_output is older than version 4
  int x = 0;
  int y = 0;
};

struct CompositorGlobals {
  bool layerShell = false;  // zwlr_layer_shell_v1 (wlroots, KDE Plasma)
  std::vector<CompositorOutput> outputs;
};

// Nothing when $WAYLAND_DISPLAY is unset or no compositor answers there.
[[nodiscard]] std::optional<CompositorGlobals> askCompositor();

}  // namespace mossgatewidget
