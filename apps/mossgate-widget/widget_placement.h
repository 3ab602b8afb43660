#pragma once

// Where the widget stands on a monitor, in the desktop's logical pixels: at
// first the top-right corner of the monitor's work area (inside panels) with
// a margin, later wherever the user dragged it, always kept whole inside the
// work area so a changed monitor layout cannot strand it off screen.

#include <optional>
#include <string>

namespace mossgatewidget {

struct Placement {
  int x = 0;
  int y = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The gap between the widget and the corner it first opens at.
inline constexpr int kCornerMargin = 24;

[[nodiscard]] Placement cornerPlacement(ScreenArea workArea, int width, int height);

// `wanted` moved just far enough to lie whole inside `workArea` (its top-left
// corner wins when the window is larger than the area).
[[nodiscard]] Placement keptInside(Placement wanted, ScreenArea workArea, int width, int height);

// A layer surface anchored to the output's top-right corner stands there
// by its margins; a place is kept as the window's top-left corner on the
// monitor all the same, so X11 and Wayland share it.
struct CornerMargins {
  int top = 0;
  int right = 0;
  friend bool operator==(const CornerMargins&, const CornerMargins&) = default;
};
[[nodiscard]] CornerMargins cornerMargins(Placement onMonitor, int monitorWidth, int width);
[[nodiscard]] Placement placementFromMargins(CornerMargins margins, int monitorWidth, int width);

// "x,y" as the settings keep it, and back; nothing for any other text.
[[nodiscard]] std::string placementText(Placement placement);
[[nodiscard]] std::optional<Placement> parsePlacement(const std::string& text);

}  // namespace mossgatewidget
