#pragma once

// The widget's only reader of the shared defaults suite.

#include <optional>

#include "widget/model/widget_snapshot.h"

namespace mossgate {

// Reads the snapshot the companion app stored, afresh on every call. Anything
// unusable (no suite, no value, a text value, bytes that do not decode) is an
// absent snapshot; nothing is logged and the stored value is never changed.
[[nodiscard]] std::optional<WidgetSnapshot> loadSnapshot();

}  // namespace mossgate
