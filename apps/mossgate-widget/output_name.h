#pragma once

// The name a monitor's place is kept under. It must be the same whichever
// way the widget reaches the desktop: X11's RandR names an output by its
// connector ("DP-1"), as a Wayland compositor does, but XWayland names its
// outputs XWAYLAND0, XWAYLAND1, ... in the order the compositor announced
// them, names no Wayland client ever sees. There the compositor is asked
// for its own name of the output at the same place.

#include <string>
#include <vector>

#include "apps/mossgate-widget/widget_placement.h"

namespace mossgatewidget {

struct OutputIdentity {
  std::string connector;  // as the display server names it, or empty
  std::string manufacturer;
  std::string model;
  // Under XWayland: the compositor's name for the output at the same
  // place, when it told us; empty elsewhere.
  std::string compositorName;
  ScreenArea geometry;
  int index = 0;  // its place in the display's list of monitors
};

// Whether `connector` is one of XWayland's stand-ins for a compositor's output.
[[nodiscard]] bool isXWaylandStandIn(const std::string& connector);

// The connector's name (the compositor's, under XWayland), else make and
// model, else where it stands ("1920x1080+0+0") as the last resort.
[[nodiscard]] std::string stableOutputName(const OutputIdentity& output);

// The stable name first, then the names earlier versions kept the place
// under (the connector as the display server gave it, or the geometry;
// outside XWayland also the XWAYLAND name the same output had under it),
// each once: a place is read under any, written under the first.
[[nodiscard]] std::vector<std::string> outputNames(const OutputIdentity& output);

}  // namespace mossgatewidget
