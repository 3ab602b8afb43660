#include "apps/mossgate/date_text.h"

#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "widget/format/user_locale.h"

namespace mossgateapp {

std::string dateTimeText(double unixTime, const std::string& localeName, const std::string& timeZone) {
  const icu::Locale locale = mossgate::localeFromName(localeName.empty() ? mossgate::userLocaleName() : localeName);
  const std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
  if (!format) return {};
  if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  icu::UnicodeString text;
  format->format(unixTime * 1000.0, text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace mossgateapp
