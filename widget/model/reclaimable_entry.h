#pragma once

#include <optional>

#include "platform/foundation/date.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

// The widget's timeline entry: from `date` on, show `snapshot`, or the empty
// state when nothing usable is stored.
struct ReclaimableEntry {
  foundation::Date date;
  std::optional<WidgetSnapshot> snapshot;
};

}  // namespace mossgate
