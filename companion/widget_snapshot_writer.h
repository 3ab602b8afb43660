#pragma once

// Writes the widget's snapshot into the shared suite, through the widget's
// own record, encoder, suite name and key.

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "companion/clean_history.h"
#include "result/result.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate::companion {

// The snapshot for a scan's figures at `now` and the whole clean history:
// scanned at `now`, the last 30 local dates oldest first (freedPerDay), and
// no count below zero.
[[nodiscard]] WidgetSnapshot makeWidgetSnapshot(std::int64_t selectedBytes, std::int64_t quickCleanBytes,
                                                std::time_t now, const std::vector<CleanRecord>& cleans);

// Stores it as data under "widgetSnapshot"; on failure the stored value stays as it was.
[[nodiscard]] Status storeWidgetSnapshot(const WidgetSnapshot& snapshot);

}  // namespace mossgate::companion
