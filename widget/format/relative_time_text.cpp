#include <unicode/calendar.h>
#include <unicode/reldatefmt.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "widget/format/figure_format.h"
#include "widget/format/user_locale.h"

namespace mossgate {
namespace {

struct CalendarUnit {
  UCalendarDateFields field;
  URelativeDateTimeUnit relativeUnit;
};

// Largest first: the distance is told in the largest unit it spans at least
// once, so 90 minutes ago is "1 hour ago" and 25 hours ago is "yesterday".
constexpr std::array<CalendarUnit, 7> kUnits = {{
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
    {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
    {UCAL_DAY_OF_MONTH, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
    {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
}};

// Seconds in an average Gregorian year.
constexpr double kSecondsPerYear = 31'556'952.0;

UDate toUDate(foundation::Date date) { return date.timeIntervalSince1970() * 1000.0; }

struct Distance {
  double amount;
  URelativeDateTimeUnit unit;
};

// How far `date` lies from `now`, in the largest calendar unit it spans at
// least once (negative in the past). The user's calendar and time zone count,
// so months and days follow their clock.
Distance distanceBetween(foundation::Date now, foundation::Date date, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_SUCCESS(status)) calendar->setTime(toUDate(now), status);
  // fieldDifference moves the calendar on by each whole unit it counts, so
  // the first unit with a non-zero count is the one to show; under a second
  // of distance every count is zero, which reads as "now".
  for (const CalendarUnit& candidate : kUnits) {
    if (U_FAILURE(status)) break;
    const int32_t amount = calendar->fieldDifference(toUDate(date), candidate.field, status);
    if (U_SUCCESS(status) && amount != 0) return {static_cast<double>(amount), candidate.relativeUnit};
  }
  if (U_SUCCESS(status)) return {0.0, UDAT_REL_UNIT_SECOND};
  // Beyond what the calendar counts (millions of years away): whole years
  // of average length still say which way and roughly how far.
  return {std::trunc(date.timeIntervalSince(now) / kSecondsPerYear), UDAT_REL_UNIT_YEAR};
}

}  // namespace

std::string relativeTimeText(foundation::Date date) {
  return relativeTimeText(date, foundation::Date::now(), userLocaleName());
}

std::string relativeTimeText(foundation::Date date, foundation::Date now, const std::string& localeName) {
  const icu::Locale locale = localeFromName(localeName);
  const Distance distance = distanceBetween(now, date, locale);

  // Named forms ("now", "yesterday") where the language has them, numbers
  // with full unit names ("in 2 hours", "5 minutes ago") otherwise.
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
  const icu::FormattedRelativeDateTime formatted = formatter.formatToValue(distance.amount, distance.unit, status);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return {};
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace mossgate
