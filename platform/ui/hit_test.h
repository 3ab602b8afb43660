#pragma once

#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/laid_out_node.h"

namespace ui {

// The destination of the innermost link whose frame holds `point`, if any.
[[nodiscard]] std::optional<std::string> linkAt(const LaidOutNode& root, Point point);

}  // namespace ui
