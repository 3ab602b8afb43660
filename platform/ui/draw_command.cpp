/*
 * Flattens the laid-out tree into a list by a depth-first walk: a node's own command goes in
 * before those of its children, so children paint over it. A stack whose children stick out of its
 * frame encloses their commands in a clip and unclip pair, and these pairs nest as the stacks do.
 */
#include "platform/ui/draw_command.h"

#include <algorithm>

namespace ui {
namespace {

// Farther than this outside a stack's frame, a child is cut off there; less
// is rounding.
constexpr double kOverflowTolerance = 1e-6;

// Looks at direct children only; collect tests a nested stack when it reaches it. Against a right
// edge of 100, a child ending at 100.0000001 passes and one ending at 100.5 overflows.
bool overflows(const LaidOutNode& node) {
  if (node.kind != ViewKind::hstack && node.kind != ViewKind::vstack) return false;
  const Rect f = node.frame;
  return std::any_of(node.children.begin(), node.children.end(), [&f](const LaidOutNode& child) {
    const Rect c = child.frame;
    return c.x < f.x - kOverflowTolerance || c.y < f.y - kOverflowTolerance ||
           c.maxX() > f.maxX() + kOverflowTolerance || c.maxY() > f.maxY() + kOverflowTolerance;
  });
}

void collect(const LaidOutNode& node, std::vector<DrawCommand>& out) {
  switch (node.kind) {
    case ViewKind::shape: {
      DrawCommand command;
      command.kind = DrawCommand::Kind::fillShape;
      command.shape = {node.frame, node.shape, node.radii, node.cornerStyle,
                       node.fill.value_or(ShapeStyle::primary())};
      out.push_back(std::move(command));
      break;
    }
    case ViewKind::text: {
      DrawCommand command;
      command.kind = DrawCommand::Kind::text;
      // More than one line sets wraps, which makes the renderer lay the text out at the frame's
      // width; a single line gets a width only when truncated.
      command.text = {node.frame,
                      node.text,
                      node.font.value_or(Font::body()),
                      node.fontSize,
                      node.tracking,
                      node.lineCount > 1,
                      node.truncated,
                      node.multilineAlignment,
                      node.foreground.value_or(ShapeStyle::primary())};
      out.push_back(std::move(command));
      break;
    }
    case ViewKind::image: {
      DrawCommand command;
      command.kind = DrawCommand::Kind::symbol;
      command.symbol = {node.frame, node.text, node.font.value_or(Font::body()).fontWeight(),
                        node.foreground.value_or(ShapeStyle::primary())};
      out.push_back(std::move(command));
      break;
    }
    // Other kinds add no drawing of their own, but their children are still walked below.
    default: break;
  }
  const bool clips = overflows(node);
  if (clips) {
    DrawCommand command;
    command.kind = DrawCommand::Kind::clip;
    command.clip = {node.frame};
    out.push_back(std::move(command));
  }
  for (const LaidOutNode& child : node.children) collect(child, out);
  // Every clip needs its unclip after the whole subtree, because the renderer turns the pair into
  // a cairo save and restore.
  if (clips) {
    DrawCommand command;
    command.kind = DrawCommand::Kind::unclip;
    out.push_back(std::move(command));
  }
}

}  // namespace

std::vector<DrawCommand> drawCommands(const LaidOutNode& root) {
  std::vector<DrawCommand> out;
  collect(root, out);
  return out;
}

}  // namespace ui
