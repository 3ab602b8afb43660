#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "widget/format/figure_format.h"
#include "widget/format/user_locale.h"

namespace mossgate {
namespace {

namespace number = icu::number;

// Decimal file-size units, each 1000 times the one before, with the most
// fraction digits a figure in that unit shows.
struct ByteUnit {
  int powerOfThousand;
  int maximumFractionDigits;
};
constexpr std::array<ByteUnit, 7> kUnits = {{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}};

constexpr std::uint64_t powerOfTen(int exponent) {
  std::uint64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

// The unit a count is shown in: the largest whose figure, once rounded half
// up to the unit's fraction digits, is at least 1. Comparing whole numbers
// keeps the boundaries exact: 999 499 bytes is "999 kB", while 999 500 bytes
// would round to "1,000 kB" and so becomes "1 MB".
ByteUnit unitFor(std::uint64_t magnitude) {
  if (magnitude < 1000) return kUnits[0];
  std::size_t index = 1;
  while (index + 1 < kUnits.size()) {
    const ByteUnit unit = kUnits[index];
    const int scale = 3 * unit.powerOfThousand;
    const std::uint64_t roundsToThousand =
        powerOfTen(scale + 3) - 5 * powerOfTen(scale - unit.maximumFractionDigits - 1);
    if (magnitude < roundsToThousand) break;
    ++index;
  }
  return kUnits[index];
}

icu::MeasureUnit measureUnitFor(const ByteUnit& unit, UErrorCode& status) {
  switch (unit.powerOfThousand) {
    case 0: return icu::MeasureUnit::getByte();
    case 1: return icu::MeasureUnit::getKilobyte();
    case 2: return icu::MeasureUnit::getMegabyte();
    case 3: return icu::MeasureUnit::getGigabyte();
    case 4: return icu::MeasureUnit::getTerabyte();
    case 5: return icu::MeasureUnit::getPetabyte();
    default: return icu::MeasureUnit::forIdentifier("exabyte", status);
  }
}

number::LocalizedNumberFormatter formatterFor(const ByteUnit& unit, const icu::Locale& locale, UErrorCode& status) {
  // Bytes are written out as a word ("999 bytes"); the larger units keep
  // their short symbols ("12.4 GB").
  const UNumberUnitWidth width = unit.powerOfThousand == 0 ? UNUM_UNIT_WIDTH_FULL_NAME : UNUM_UNIT_WIDTH_SHORT;
  return number::NumberFormatter::withLocale(locale)
      .unit(measureUnitFor(unit, status))
      .unitWidth(width)
      .scale(number::Scale::powerOfTen(-3 * unit.powerOfThousand))
      .precision(number::Precision::minMaxFraction(0, unit.maximumFractionDigits))
      .roundingMode(UNUM_ROUND_HALFUP);
}

// The text of one field of a formatted number, if it has that field.
std::optional<icu::UnicodeString> fieldText(const number::FormattedNumber& formatted, UNumberFormatFields field,
                                            UErrorCode& status) {
  const icu::UnicodeString text = formatted.toString(status);
  icu::ConstrainedFieldPosition position;
  position.constrainField(UFIELD_CATEGORY_NUMBER, field);
  if (!formatted.nextPosition(position, status) || U_FAILURE(status)) return std::nullopt;
  // A copy: a temporary substring would alias `text`, which ends here.
  return icu::UnicodeString(text, position.getStart(), position.getLimit() - position.getStart());
}

// ICU has no symbol of its own for the exabyte and builds "Ebyte"; where the
// petabyte's symbol is the SI prefix letter followed by the byte symbol
// ("PB", "Po"), the same form with "E" matches its neighbours ("EB", "Eo").
void useExabyteSymbolLikePetabyte(number::FormattedNumber& formatted, icu::UnicodeString& text,
                                  const icu::Locale& locale, UErrorCode& status) {
  const number::FormattedNumber petabyte =
      formatterFor(kUnits[5], locale, status).formatInt(powerOfTen(15), status);
  const auto petabyteSymbol = fieldText(petabyte, UNUM_MEASURE_UNIT_FIELD, status);
  if (U_FAILURE(status) || !petabyteSymbol || !petabyteSymbol->startsWith(u"P")) return;
  icu::ConstrainedFieldPosition position;
  position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_MEASURE_UNIT_FIELD);
  if (!formatted.nextPosition(position, status) || U_FAILURE(status)) return;
  icu::UnicodeString exabyteSymbol(*petabyteSymbol);
  exabyteSymbol.setCharAt(0, u'E');
  text.replaceBetween(position.getStart(), position.getLimit(), exabyteSymbol);
}

// "Zero kB": the language's word for zero, with a leading capital where the
// script has one, in place of the digit.
std::optional<icu::UnicodeString> spelledOutZero(const icu::Locale& locale, UErrorCode& status) {
  const number::FormattedNumber formatted = formatterFor(kUnits[1], locale, status).formatInt(0, status);
  icu::UnicodeString text = formatted.toString(status);
  icu::ConstrainedFieldPosition digit;
  digit.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_INTEGER_FIELD);
  if (U_FAILURE(status) || !formatted.nextPosition(digit, status) || U_FAILURE(status)) return std::nullopt;

  icu::RuleBasedNumberFormat spellout(icu::URBNF_SPELLOUT, locale, status);
  icu::UnicodeString word;
  spellout.format(static_cast<int32_t>(0), word);
  if (U_FAILURE(status) || word.isEmpty()) return std::nullopt;
  word.toTitle(nullptr, locale, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE);

  text.replaceBetween(digit.getStart(), digit.getLimit(), word);
  return text;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string byteCountText(std::int64_t bytes) { return byteCountText(bytes, userLocaleName()); }

std::string byteCountText(std::int64_t bytes, const std::string& localeName) {
  const icu::Locale locale = localeFromName(localeName);
  UErrorCode status = U_ZERO_ERROR;
  if (bytes == 0) {
    if (auto zero = spelledOutZero(locale, status)) return toUtf8(*zero);
    return "Zero kB";
  }
  // The magnitude in unsigned arithmetic, so INT64_MIN has one too.
  const std::uint64_t magnitude =
      bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
  const ByteUnit unit = unitFor(magnitude);
  number::FormattedNumber formatted = formatterFor(unit, locale, status).formatInt(bytes, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return std::to_string(bytes) + " bytes";
  if (unit.powerOfThousand == 6) {
    UErrorCode symbolStatus = U_ZERO_ERROR;
    useExabyteSymbolLikePetabyte(formatted, text, locale, symbolStatus);
  }
  return toUtf8(text);
}

}  // namespace mossgate
