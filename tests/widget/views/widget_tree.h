/*
 * Tests call layoutEntry to get a tree of placed nodes, then query it with texts or ofKind. Both
 * queries are predicates handed to findAll, which walks the tree through collect. The matches are
 * pointers into the tree that was passed in, so that tree must outlive them.
 */
#pragma once

// Lays the entry view out as the host would (inside the content margins of a
// family) and finds nodes in the result.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/layout.h"
#include "platform/widgetkit/widget_metrics.h"
#include "widget/views/entry_view.h"

namespace testsupport {

// With a size of 100 by 100 and margins of 10 on every side, this gives an origin of 10, 10 and a
// size of 80 by 80.
inline ui::Rect contentRect(widgetkit::WidgetFamily family) {
  const ui::Size size = widgetkit::familySize(family);
  const ui::EdgeInsets m = widgetkit::contentMargins(family);
  return {m.leading, m.top, size.width - m.leading - m.trailing, size.height - m.top - m.bottom};
}

inline ui::LayoutResult layoutEntry(const mossgate::ReclaimableEntry& entry, widgetkit::WidgetFamily family,
                                    const ui::TextMeasurer& measurer) {
  return ui::layout(mossgate::MossgateWidgetEntryView(entry).environment(family).body(), contentRect(family), measurer);
}

inline void collect(const ui::LaidOutNode& node, const std::function<bool(const ui::LaidOutNode&)>& match,
                    std::vector<const ui::LaidOutNode*>& out) {
  // A node goes in before its children, so matches come out in pre-order.
  if (match(node)) out.push_back(&node);
  for (const ui::LaidOutNode& child : node.children) collect(child, match, out);
}

inline std::vector<const ui::LaidOutNode*> findAll(const ui::LaidOutNode& root,
                                                   const std::function<bool(const ui::LaidOutNode&)>& match) {
  std::vector<const ui::LaidOutNode*> out;
  collect(root, match, out);
  return out;
}

inline std::vector<const ui::LaidOutNode*> texts(const ui::LaidOutNode& root, const std::string& prefix) {
  return findAll(root, [&](const ui::LaidOutNode& n) {
    // Only the first prefix.size() characters are compared; a text shorter than the prefix never
    // matches.
    return n.kind == ui::ViewKind::text && n.text.compare(0, prefix.size(), prefix) == 0;
  });
}

inline std::vector<const ui::LaidOutNode*> ofKind(const ui::LaidOutNode& root, ui::ViewKind kind) {
  return findAll(root, [&](const ui::LaidOutNode& n) { return n.kind == kind; });
}

}  // namespace testsupport
