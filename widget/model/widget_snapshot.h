#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/date.h"

namespace mossgate {

// What the companion app shares with the widget: its last scan and its
// cleaning history. A plain value, never changed after it is built.
struct WidgetSnapshot {
  struct DayTotal {
    foundation::Date date;  // a moment on that day, not necessarily midnight
    std::int64_t bytes = 0;
  };

  std::int64_t selectedBytes = 0;
  std::int64_t quickCleanBytes = 0;
  foundation::Date lastScan;
  std::int64_t allTimeFreedBytes = 0;
  std::vector<DayTotal> days;
};

}  // namespace mossgate
