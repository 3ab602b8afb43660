#include "companion/widget_snapshot_writer.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "companion/freed_days.h"
#include "platform/foundation/ns_user_defaults.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/store/snapshot_store.h"

namespace mossgate::companion {

// The same `now` dates the scan and anchors the daily figures, so both agree on which day is
// today. A size of -5 is stored as 0.
WidgetSnapshot makeWidgetSnapshot(std::int64_t selectedBytes, std::int64_t quickCleanBytes, std::time_t now,
                                  const std::vector<CleanRecord>& cleans) {
  // A scan measures sizes, which are never negative; a fault upstream must
  // not reach the widget as one.
  return {.selectedBytes = std::max<std::int64_t>(selectedBytes, 0),
          .quickCleanBytes = std::max<std::int64_t>(quickCleanBytes, 0),
          .lastScan = foundation::Date::fromTimeIntervalSince1970(static_cast<double>(now)),
          .allTimeFreedBytes = allTimeFreedBytes(cleans),
          .days = freedPerDay(cleans, now)};
}

Status storeWidgetSnapshot(const WidgetSnapshot& snapshot) {
  auto defaults = foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
  if (!defaults) {
    return Problem{"cannot open the widget's store " + std::string(snapshotSuiteName()) +
                   " (neither XDG_CONFIG_HOME nor HOME is set)"};
  }
  const std::string json = encodeWidgetSnapshot(snapshot);
  if (!defaults->setObject(foundation::Data(json.begin(), json.end()), kSnapshotKey)) {
    return Problem{"cannot write the widget's store " + defaults->databasePath()};
  }
  return {};
}

}  // namespace mossgate::companion
