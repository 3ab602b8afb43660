#include <unicode/calendar.h>
#include <unicode/reldatefmt.h>

#include <array>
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

UDate toUDate(foundation::Date date) { return date.timeIntervalSince1970() * 1000.0; }

}  // namespace

std::string relativeTimeText(foundation::Date date) {
  return relativeTimeText(date, foundation::Date::now(), userLocaleName());
}

std::string relativeTimeText(foundation::Date date, foundation::Date now, const std::string& localeName) {
  const icu::Locale locale = localeFromName(localeName);
  UErrorCode status = U_ZERO_ERROR;
  // The user's calendar and time zone, so months and days follow their clock.
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  calendar->setTime(toUDate(now), status);

  // fieldDifference moves the calendar on by each whole unit it counts, so
  // the first unit with a non-zero count is the one to show; under a second
  // of distance every count is zero, which reads as "now".
  CalendarUnit unit = kUnits.back();
  int32_t amount = 0;
  for (const CalendarUnit& candidate : kUnits) {
    amount = calendar->fieldDifference(toUDate(date), candidate.field, status);
    if (U_FAILURE(status)) return {};
    if (amount != 0) {
      unit = candidate;
      break;
    }
  }

  // Named forms ("now", "yesterday") where the language has them, numbers
  // with full unit names ("in 2 hours", "5 minutes ago") otherwise.
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
  const icu::FormattedRelativeDateTime formatted = formatter.formatToValue(amount, unit.relativeUnit, status);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return {};
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace mossgate
