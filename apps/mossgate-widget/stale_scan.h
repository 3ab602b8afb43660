#pragma once

// A scan old enough that the window marks its figures as possibly out of
// date. The card itself keeps showing what the snapshot holds ("Updated 3
// days ago" in the small size); the mark is the desktop window's own.

#include "platform/foundation/date.h"

namespace mossgatewidget {

inline constexpr double kStaleScanSeconds = 86400.0;

// True when the scan ran more than a day before `now`. A scan dated after
// `now` (the companion's clock ahead of this one) is not old.
[[nodiscard]] inline bool isStaleScan(foundation::Date lastScan, foundation::Date now) {
  return now.timeIntervalSince(lastScan) > kStaleScanSeconds;
}

}  // namespace mossgatewidget
