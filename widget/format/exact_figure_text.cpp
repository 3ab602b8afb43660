/*
 * Writes figures out in full for a locale: a byte count without unit scaling, and a moment as date
 * plus time. The overloads without a locale name pass userLocaleName() to those that take one.
 */
#include <unicode/datefmt.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <cstdint>
#include <memory>
#include <string>

#include "widget/format/figure_format.h"
#include "widget/format/user_locale.h"

namespace mossgate {
namespace {

std::string toUtf8(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

// No scale is set, so 12400000000 reads "12,400,000,000 bytes" in English; the full-name width
// lets ICU choose the plural, as in "1 byte".
std::string exactByteCountText(std::int64_t bytes, const std::string& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(localeFromName(localeName))
                                      .unit(icu::MeasureUnit::getByte())
                                      .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                                      .formatInt(bytes, status)
                                      .toString(status);
  if (U_FAILURE(status)) return std::to_string(bytes) + " bytes";
  return toUtf8(text);
}

std::string exactByteCountText(std::int64_t bytes) { return exactByteCountText(bytes, userLocaleName()); }

std::string dateTimeText(foundation::Date date, const std::string& localeName) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                              localeFromName(localeName)));
  // ICU returns null when it cannot build the format; the caller then gets an empty string.
  if (!format) return {};
  icu::UnicodeString text;
  // ICU dates count milliseconds, so 1.5 seconds since 1970 becomes 1500.
  format->format(date.timeIntervalSince1970() * 1000.0, text);
  return toUtf8(text);
}

std::string dateTimeText(foundation::Date date) { return dateTimeText(date, userLocaleName()); }

}  // namespace mossgate
