#pragma once

// The figures a snapshot holds, as the card may show them. The stored format
// accepts any signed count and any finite date, so values no scan can
// produce reach the views; they are shown as the nearest possible ones, not
// as given, and the stored value is left as it is.

#include <cstdint>

#include "platform/foundation/date.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

// A scan older than this is named on the card with its age.
inline constexpr double kStaleScanSeconds = 86400.0;

// A size as shown: a negative count, which no disk holds or frees, is zero.
[[nodiscard]] constexpr std::int64_t shownByteCount(std::int64_t bytes) { return bytes < 0 ? 0 : bytes; }

// The scan's date as shown: a scan cannot have run later than now, so a date
// in the future (a clock set back since, or a corrupt value) reads as now.
[[nodiscard]] inline foundation::Date shownScanDate(foundation::Date lastScan, foundation::Date now) {
  return lastScan < now ? lastScan : now;
}

// True when the scan ran more than a day before `now`.
[[nodiscard]] inline bool isStaleScan(foundation::Date lastScan, foundation::Date now) {
  return now.timeIntervalSince(shownScanDate(lastScan, now)) > kStaleScanSeconds;
}

}  // namespace mossgate
