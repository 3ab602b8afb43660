#include "widget/format/user_locale.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unicode/uloc.h>

namespace mossgate {
namespace {

// True when ICU has data of its own for the language; otherwise ICU would
// answer from its root data ("+2 h", "0 byte"), and English reads better.
bool hasLanguageData(const icu::Locale& locale) {
  const int32_t count = uloc_countAvailable();
  for (int32_t index = 0; index < count; ++index) {
    const icu::Locale available(uloc_getAvailable(index));
    if (std::strcmp(available.getLanguage(), locale.getLanguage()) == 0) return true;
  }
  return false;
}

}  // namespace

std::string userLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "en";
}

icu::Locale localeFromName(const std::string& name) {
  // "de_DE.UTF-8@euro": the code set and the modifier say nothing about
  // wording, so only the language and region are kept.
  const std::string languageAndRegion = name.substr(0, name.find_first_of(".@"));
  if (languageAndRegion.empty() || languageAndRegion == "C" || languageAndRegion == "POSIX") return icu::Locale("en");
  icu::Locale locale(languageAndRegion.c_str());
  if (locale.isBogus() || locale.getLanguage()[0] == '\0' || !hasLanguageData(locale)) return icu::Locale("en");
  return locale;
}

}  // namespace mossgate
