#pragma once

// A row's figures as a person reads them, in the user's language:
// "1.2 GB · 340 items · 3 days ago".

#include <cstdint>
#include <string>

#include "apps/mossgate/reclaimable_rows.h"

namespace mossgateapp {

[[nodiscard]] std::string countText(std::int64_t count);
// "today", "yesterday", "3 days ago", "4 months ago", "2 years ago".
[[nodiscard]] std::string ageText(std::int64_t days);
[[nodiscard]] std::string figuresText(const ReclaimableRow& row);

}  // namespace mossgateapp
