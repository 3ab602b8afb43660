#include "widget/store/snapshot_store.h"

#include "platform/foundation/ns_user_defaults.h"
#include "widget/model/widget_snapshot_json.h"

namespace mossgate {

std::string_view snapshotSuiteName() { return MOSSGATE_SNAPSHOT_SUITE_NAME; }

std::optional<WidgetSnapshot> loadSnapshot() {
  // A fresh defaults object and decode on every call: the app may have
  // written since the last one, and nothing is kept between calls.
  const auto defaults = foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
  if (!defaults) return std::nullopt;
  const auto bytes = defaults->dataForKey(kSnapshotKey);
  if (!bytes) return std::nullopt;
  // A value that fails to decode is dropped here and left in the suite as it
  // is; the widget shows the empty state until the app writes a valid one.
  SnapshotDecodeResult decoded = decodeWidgetSnapshot(*bytes);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded).snapshot();
}

}  // namespace mossgate
