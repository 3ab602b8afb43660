#pragma once

// The only ways a figure becomes text on the widget. Both follow the user's
// locale (LC_ALL, then LC_MESSAGES, then LANG; English when none is set).

#include <cstdint>
#include <string>

#include "platform/foundation/date.h"

namespace mossgate {

// A byte count in decimal file-size units chosen by its magnitude ("12.4 GB"),
// zero spelled out ("Zero kB"), never with the exact count appended. The value
// is formatted as it is, negative counts included.
[[nodiscard]] std::string byteCountText(std::int64_t bytes);
[[nodiscard]] std::string byteCountText(std::int64_t bytes, const std::string& localeName);

// A point in time relative to now, with named forms where the language has
// them ("now", "yesterday") and unit names written out ("in 2 hours").
[[nodiscard]] std::string relativeTimeText(foundation::Date date);
[[nodiscard]] std::string relativeTimeText(foundation::Date date, foundation::Date now, const std::string& localeName);

}  // namespace mossgate
