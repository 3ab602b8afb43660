#pragma once

// A flat list of what to draw, in order, produced from the laid-out tree.
// Styles stay symbolic; the backend resolves them for an appearance.

#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/laid_out_node.h"
#include "platform/ui/shape_style.h"
#include "platform/ui/view.h"

namespace ui {

struct FillShapeCommand {
  Rect rect;
  ShapeKind shape = ShapeKind::rectangle;
  CornerRadii radii;
  RoundedCornerStyle cornerStyle = RoundedCornerStyle::circular;
  ShapeStyle style = ShapeStyle::primary();
};

struct TextCommand {
  Rect rect;
  std::string text;
  Font font = Font::body();
  double fontSize = 0.0;
  double tracking = 0.0;
  bool wraps = false;      // broken into lines at the rectangle's width
  bool truncated = false;  // cut with an ellipsis at the rectangle's width
  TextAlignment alignment = TextAlignment::leading;
  ShapeStyle style = ShapeStyle::primary();
};

struct SymbolCommand {
  Rect rect;
  std::string systemName;
  FontWeight weight = FontWeight::regular;
  ShapeStyle style = ShapeStyle::primary();
};

// Until the matching `unclip`, nothing is drawn outside `rect`: what a stack
// could not fit in its frame.
struct ClipCommand {
  Rect rect;
};

struct DrawCommand {
  enum class Kind { fillShape, text, symbol, clip, unclip };
  Kind kind = Kind::fillShape;
  ClipCommand clip;
  FillShapeCommand shape;
  TextCommand text;
  SymbolCommand symbol;
};

[[nodiscard]] std::vector<DrawCommand> drawCommands(const LaidOutNode& root);

}  // namespace ui
