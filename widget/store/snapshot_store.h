#pragma once

// The widget's only reader of the shared defaults suite.

#include <optional>
#include <string_view>

#include "widget/model/widget_snapshot.h"

namespace mossgate {

// The defaults suite of the app group the widget shares with the companion
// app: the developer team identifier followed by ".app.Mossgate", fixed at
// build time from the same setting that signs the helper's client check.
[[nodiscard]] std::string_view snapshotSuiteName();

// The key under which the companion app stores the snapshot's JSON as data.
inline constexpr std::string_view kSnapshotKey = "widgetSnapshot";

// Reads the snapshot the companion app stored, afresh on every call. Anything
// unusable (no suite, no value, a text value, bytes that do not decode) is an
// absent snapshot; nothing is logged and the stored value is never changed.
[[nodiscard]] std::optional<WidgetSnapshot> loadSnapshot();

}  // namespace mossgate
