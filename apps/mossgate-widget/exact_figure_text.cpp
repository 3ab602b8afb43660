#include "apps/mossgate-widget/exact_figure_text.h"

#include <unicode/datefmt.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "widget/format/user_locale.h"

namespace mossgatewidget {
namespace {

std::string toUtf8(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string exactByteCountText(std::int64_t bytes, const std::string& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(mossgate::localeFromName(localeName))
                                      .unit(icu::MeasureUnit::getByte())
                                      .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                                      .formatInt(bytes, status)
                                      .toString(status);
  if (U_FAILURE(status)) return std::to_string(bytes) + " bytes";
  return toUtf8(text);
}

std::string exactByteCountText(std::int64_t bytes) { return exactByteCountText(bytes, mossgate::userLocaleName()); }

std::string dateTimeText(foundation::Date date, const std::string& localeName) {
  // ICU's calendars end some 5.8 million years either way; a stored date
  // beyond them has no day to name.
  constexpr double kCalendarLimitMilliseconds = 183'882'168'921'600'000.0;
  const double milliseconds = date.timeIntervalSince1970() * 1000.0;
  if (!(std::fabs(milliseconds) < kCalendarLimitMilliseconds)) return {};
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, mossgate::localeFromName(localeName)));
  if (!format) return {};
  icu::UnicodeString text;
  format->format(milliseconds, text);
  return toUtf8(text);
}

std::string dateTimeText(foundation::Date date) { return dateTimeText(date, mossgate::userLocaleName()); }

}  // namespace mossgatewidget
