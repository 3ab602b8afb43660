#pragma once

#include <nlohmann/json.hpp>

#include "platform/ui/laid_out_node.h"

namespace ui {

// One object per node: "kind", "frame" [x, y, width, height], and where they
// apply "text", "fontSize", "foreground", "fill", "link", "children".
[[nodiscard]] nlohmann::ordered_json toJson(const LaidOutNode& node);

}  // namespace ui
