#include "platform/ui/draw_command.h"

namespace ui {
namespace {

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
    default: break;
  }
  for (const LaidOutNode& child : node.children) collect(child, out);
}

}  // namespace

std::vector<DrawCommand> drawCommands(const LaidOutNode& root) {
  std::vector<DrawCommand> out;
  collect(root, out);
  return out;
}

}  // namespace ui
