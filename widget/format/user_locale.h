#pragma once

// The locale the widget's figures follow, taken from the environment the way
// POSIX programs do for their messages.

#include <string>

#include <unicode/locid.h>

namespace mossgate {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as an
// ICU locale name; "en" when none is set or the value is "C" or "POSIX".
[[nodiscard]] std::string userLocaleName();

// An ICU locale from a POSIX name such as "de_DE.UTF-8@euro" or an ICU/BCP 47
// name such as "de-DE"; English when the name is empty, "C", "POSIX" or bogus.
[[nodiscard]] icu::Locale localeFromName(const std::string& name);

}  // namespace mossgate
