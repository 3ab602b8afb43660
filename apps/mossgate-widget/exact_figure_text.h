#pragma once

// Figures in full for the desktop window's tooltip and screen-reader text,
// beside the rounded ones the card shows. Both follow the user's locale as
// the card's figures do.

#include <cstdint>
#include <string>

#include "platform/foundation/date.h"

namespace mossgatewidget {

// The whole count with the language's grouping and the unit's name
// ("12,400,000,000 bytes").
[[nodiscard]] std::string exactByteCountText(std::int64_t bytes);
[[nodiscard]] std::string exactByteCountText(std::int64_t bytes, const std::string& localeName);

// A date and time of day in the language's medium form ("Jul 15, 2026, 2:00 PM"),
// in the user's time zone; empty for a date no calendar reaches.
[[nodiscard]] std::string dateTimeText(foundation::Date date);
[[nodiscard]] std::string dateTimeText(foundation::Date date, const std::string& localeName);

}  // namespace mossgatewidget
