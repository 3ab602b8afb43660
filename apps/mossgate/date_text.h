#pragma once

// A moment as the user's language writes it, date and time ("17 Dec 2026,
// 15:04", "17.12.2026, 15:04"), for the history's rows.

#include <string>

namespace mossgateapp {

// `unixTime` in seconds, in `timeZone` (an Olson name; the system's when
// empty), for `localeName` (POSIX or BCP 47; the user's when empty).
[[nodiscard]] std::string dateTimeText(double unixTime, const std::string& localeName = {},
                                       const std::string& timeZone = {});

}  // namespace mossgateapp
