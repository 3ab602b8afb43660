#pragma once

// Fixed labels are localizable: the label as written is the key into the
// widget's string table (gettext, text domain "mossgate"), "%@" standing for
// an inserted figure. A language without a catalog, or a label its catalog
// lacks, shows the key as written, figure inserted.
//
// The catalogs follow the process's LC_MESSAGES locale, so a program sets it
// from the environment (setlocale(LC_MESSAGES, "")) before drawing.

#include <string>
#include <string_view>

namespace mossgate {

inline constexpr const char* kLabelTextDomain = "mossgate";

// Marks a label key kept in a table for a later localizedLabel call, so the
// string extractor finds it; the key itself is returned unchanged.
[[nodiscard]] constexpr const char* labelKey(const char* key) { return key; }

[[nodiscard]] std::string localizedLabel(std::string_view key);
[[nodiscard]] std::string localizedLabel(std::string_view key, std::string_view argument);

// Where the catalogs are looked for: <directory>/<language>/LC_MESSAGES/mossgate.mo.
// Without a call, the locale directory beside the running program's
// (<bindir>/../share/locale), which holds in the build tree and when installed.
void bindLabelCatalogs(const std::string& directory);

}  // namespace mossgate
