#pragma once

// Layout on the declarative toolkit's model: a parent proposes a size, the
// child chooses its own, the parent places it. Stacks hand space to their
// least flexible children first; spacers share what is left equally. Text
// shrinks down to its minimum scale factor, then truncates; it wraps only
// without a line limit.

#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/laid_out_node.h"
#include "platform/ui/shape_style.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/view.h"

namespace ui {

struct LayoutResult {
  LaidOutNode root;
  // Set by modifiers anywhere in the tree; the widget host reads them.
  std::optional<std::string> widgetURL;
  std::optional<ShapeStyle> containerBackground;
};

// Proposes `bounds`' size to `view` and centres the size it chooses in
// `bounds`, as a host places a root view.
[[nodiscard]] LayoutResult layout(const View& view, Rect bounds, const TextMeasurer& measurer);

// The size `view` chooses for `proposal`, without placing it.
[[nodiscard]] Size sizeThatFits(const View& view, ProposedSize proposal, const TextMeasurer& measurer);

}  // namespace ui
