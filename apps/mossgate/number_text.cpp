#include "apps/mossgate/number_text.h"

#include <unicode/numberformatter.h>

#include "widget/format/user_locale.h"

namespace mossgateapp {

std::string numberText(std::int64_t count, const std::string& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text =
      icu::number::NumberFormatter::withLocale(
          mossgate::localeFromName(localeName.empty() ? mossgate::userLocaleName() : localeName))
          .formatInt(count, status)
          .toString(status);
  if (U_FAILURE(status)) return std::to_string(count);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace mossgateapp
