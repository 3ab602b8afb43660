#pragma once

#include <cstdint>

#include "platform/ui/view.h"

namespace mossgate {

inline constexpr const char* kQuickCleanURL = "mossgate://quickclean";

// The link that asks the app for a quick clean, labelled with what it would
// reclaim; `compact` is the small widget's smaller form.
[[nodiscard]] ui::View quickCleanButton(bool compact, std::int64_t quickCleanBytes);

}  // namespace mossgate
