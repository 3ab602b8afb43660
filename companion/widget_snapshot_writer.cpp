#include "companion/widget_snapshot_writer.h"

#include <cstdint>
#include <string>

#include "companion/freed_days.h"
#include "platform/foundation/ns_user_defaults.h"
#include "widget/model/widget_snapshot_json.h"
#include "widget/store/snapshot_store.h"

namespace mossgate::companion {

WidgetSnapshot makeWidgetSnapshot(std::int64_t selectedBytes, std::int64_t quickCleanBytes, std::time_t now,
                                  const std::vector<CleanRecord>& cleans) {
  return {.selectedBytes = selectedBytes,
          .quickCleanBytes = quickCleanBytes,
          .lastScan = foundation::Date::fromTimeIntervalSince1970(static_cast<double>(now)),
          .allTimeFreedBytes = allTimeFreedBytes(cleans),
          .days = freedPerDay(cleans, now)};
}

std::optional<Problem> storeWidgetSnapshot(const WidgetSnapshot& snapshot) {
  auto defaults = foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
  if (!defaults) {
    return Problem{"cannot open the widget's store " + std::string(snapshotSuiteName()) +
                   " (neither XDG_CONFIG_HOME nor HOME is set)"};
  }
  const std::string json = encodeWidgetSnapshot(snapshot);
  if (!defaults->setObject(foundation::Data(json.begin(), json.end()), kSnapshotKey)) {
    return Problem{"cannot write the widget's store " + defaults->databasePath()};
  }
  return std::nullopt;
}

}  // namespace mossgate::companion
