#pragma once

// The result of layout: every view with the frame it was placed at, in points
// from the top-left corner of the laid-out area. Environment modifiers are
// folded into the views they affect, so the tree holds only views that take
// space or draw. Children are in drawing order (a background before what it
// is behind).

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/shape_style.h"
#include "platform/ui/view.h"

namespace ui {

struct LaidOutNode {
  ViewKind kind = ViewKind::empty;
  Rect frame;

  // Text and images.
  std::string text;  // what a text shows, or a symbol's name
  std::optional<Font> font;
  double fontSize = 0.0;  // after any shrinking to fit
  double tracking = 0.0;
  bool singleLine = false;
  bool truncated = false;  // shrunk as far as allowed and still cut with an ellipsis
  int lineCount = 0;
  TextAlignment multilineAlignment = TextAlignment::leading;
  std::optional<ShapeStyle> foreground;

  // Shapes.
  ShapeKind shape = ShapeKind::rectangle;
  CornerRadii radii;
  RoundedCornerStyle cornerStyle = RoundedCornerStyle::circular;
  std::optional<ShapeStyle> fill;

  std::string link;  // a link's destination

  std::vector<LaidOutNode> children;
};

// "vstack", "text", "shape", ...
[[nodiscard]] const char* kindName(ViewKind kind);

}  // namespace ui
