#pragma once

// Fixed labels are localizable: the label as written is the key into the
// widget's string table, "%@" standing for an inserted figure. The widget
// ships no tables yet, so every key shows as written, figure inserted.

#include <string>
#include <string_view>

namespace mossgate {

[[nodiscard]] std::string localizedLabel(std::string_view key);
[[nodiscard]] std::string localizedLabel(std::string_view key, std::string_view argument);

}  // namespace mossgate
