#include "platform/ui/hit_test.h"

namespace ui {

std::optional<std::string> linkAt(const LaidOutNode& node, Point point) {
  // Later children draw on top, so they are asked first.
  for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
    if (auto link = linkAt(*child, point)) return link;
  }
  if (node.kind == ViewKind::link && node.frame.contains(point)) return node.link;
  return std::nullopt;
}

}  // namespace ui
