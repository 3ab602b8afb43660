#include "widget/model/widget_snapshot_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace mossgate {
namespace {

using Json = nlohmann::json;

// The record's keys, in field order; the encoder writes them in this order.
constexpr const char* kSelectedBytes = "selectedBytes";
constexpr const char* kQuickCleanBytes = "quickCleanBytes";
constexpr const char* kLastScan = "lastScan";
constexpr const char* kAllTimeFreedBytes = "allTimeFreedBytes";
constexpr const char* kDays = "days";
constexpr const char* kDayDate = "date";
constexpr const char* kDayBytes = "bytes";

// 2^63: the first whole value past the signed 64-bit range, exact as a double.
constexpr double kInt64Bound = 9223372036854775808.0;

// Where a value sits; the path text is only built when something fails, so a
// long day list costs no string work.
struct Location {
  const char* key;
  std::optional<std::size_t> dayIndex;  // set for the keys of one day

  [[nodiscard]] std::string path() const {
    if (!dayIndex) return key;
    return std::string(kDays) + "[" + std::to_string(*dayIndex) + "]." + key;
  }
};

std::string describe(const Json& value) {
  if (value.is_number()) return "the number " + value.dump();
  return std::string("a value of type ") + value.type_name();
}

// Walks the parsed document; the first failure is kept and ends the walk.
class SnapshotReader {
 public:
  [[nodiscard]] std::optional<WidgetSnapshot> read(const Json& document) {
    if (!document.is_object()) return fail("", "expected an object at the top level, found " + describe(document));
    WidgetSnapshot snapshot;
    const auto selected = count(document, {kSelectedBytes, std::nullopt});
    if (!selected) return std::nullopt;
    const auto quickClean = count(document, {kQuickCleanBytes, std::nullopt});
    if (!quickClean) return std::nullopt;
    const auto lastScan = date(document, {kLastScan, std::nullopt});
    if (!lastScan) return std::nullopt;
    const auto allTimeFreed = count(document, {kAllTimeFreedBytes, std::nullopt});
    if (!allTimeFreed) return std::nullopt;
    const Json* days = member(document, {kDays, std::nullopt});
    if (days == nullptr) return std::nullopt;
    if (!days->is_array()) return fail(kDays, "expected an array of day objects, found " + describe(*days));

    snapshot.selectedBytes = *selected;
    snapshot.quickCleanBytes = *quickClean;
    snapshot.lastScan = *lastScan;
    snapshot.allTimeFreedBytes = *allTimeFreed;
    snapshot.days.reserve(days->size());
    for (std::size_t index = 0; index < days->size(); ++index) {
      const Json& day = (*days)[index];
      if (!day.is_object()) {
        return fail(std::string(kDays) + "[" + std::to_string(index) + "]",
                    "expected a day object, found " + describe(day));
      }
      const auto dayDate = date(day, {kDayDate, index});
      if (!dayDate) return std::nullopt;
      const auto dayBytes = count(day, {kDayBytes, index});
      if (!dayBytes) return std::nullopt;
      snapshot.days.push_back({*dayDate, *dayBytes});
    }
    return snapshot;
  }

  [[nodiscard]] SnapshotDecodingError takeError() { return std::move(*error_); }

 private:
  std::nullopt_t fail(std::string path, std::string reason) {
    error_ = SnapshotDecodingError{std::move(path), std::move(reason)};
    return std::nullopt;
  }

  // A required key, matched exactly; JSON null counts as a wrong type, not as
  // absent, since no field is optional.
  const Json* member(const Json& object, const Location& at) {
    const auto found = object.find(at.key);
    if (found == object.end()) {
      (void)fail(at.path(), "missing");
      return nullptr;
    }
    return &*found;
  }

  std::optional<std::int64_t> count(const Json& object, const Location& at) {
    const Json* value = member(object, at);
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
      case Json::value_t::number_integer:
        return value->get<std::int64_t>();
      case Json::value_t::number_unsigned: {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
        return static_cast<std::int64_t>(unsignedValue);
      }
      case Json::value_t::number_float: {
        // 1.0 and 1e3 are whole numbers written another way; 1.5 is not.
        const double floating = value->get<double>();
        if (!std::isfinite(floating) || std::trunc(floating) != floating) {
          return fail(at.path(), "expected a whole number, found " + describe(*value));
        }
        // At ±2^63 a double cannot tell an in-range count from one past the
        // end that was rounded onto it (-9223372036854775809 parses to -2^63),
        // so both bounds are refused; counts written as integers are exact.
        if (floating <= -kInt64Bound || floating >= kInt64Bound) break;
        return static_cast<std::int64_t>(floating);
      }
      default:
        return fail(at.path(), "expected a whole number, found " + describe(*value));
    }
    return fail(at.path(), "expected a whole number in the signed 64-bit range, found " + describe(*value));
  }

  std::optional<foundation::Date> date(const Json& object, const Location& at) {
    const Json* value = member(object, at);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number()) {
      return fail(at.path(), "expected a number of seconds since 2001-01-01 UTC, found " + describe(*value));
    }
    const double seconds = value->get<double>();
    if (!std::isfinite(seconds)) return fail(at.path(), "expected a finite number of seconds");
    return foundation::Date{seconds};
  }

  std::optional<SnapshotDecodingError> error_;
};

template <class Bytes>
SnapshotDecodeResult decode(const Bytes& bytes) {
  Json document;
  try {
    document = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& problem) {
    return SnapshotDecodingError{"", "not valid JSON (at byte " + std::to_string(problem.byte) + ")"};
  } catch (const Json::out_of_range&) {
    // The parser refuses numbers past the double range before any key is known.
    return SnapshotDecodingError{"", "holds a number too large to represent"};
  }
  SnapshotReader reader;
  if (auto snapshot = reader.read(document)) return std::move(*snapshot);
  return reader.takeError();
}

}  // namespace

std::string SnapshotDecodingError::description() const {
  if (codingPath.empty()) return reason;
  return "key \"" + codingPath + "\": " + reason;
}

SnapshotDecodeResult decodeWidgetSnapshot(std::span<const std::uint8_t> bytes) { return decode(bytes); }

SnapshotDecodeResult decodeWidgetSnapshot(std::string_view text) { return decode(text); }

std::string encodeWidgetSnapshot(const WidgetSnapshot& snapshot) {
  // ordered_json keeps insertion order, which is the record's field order.
  nlohmann::ordered_json days = nlohmann::ordered_json::array();
  for (const WidgetSnapshot::DayTotal& day : snapshot.days) {
    nlohmann::ordered_json object;
    object[kDayDate] = day.date.timeIntervalSinceReferenceDate;
    object[kDayBytes] = day.bytes;
    days.push_back(std::move(object));
  }
  nlohmann::ordered_json document;
  document[kSelectedBytes] = snapshot.selectedBytes;
  document[kQuickCleanBytes] = snapshot.quickCleanBytes;
  document[kLastScan] = snapshot.lastScan.timeIntervalSinceReferenceDate;
  document[kAllTimeFreedBytes] = snapshot.allTimeFreedBytes;
  document[kDays] = std::move(days);
  return document.dump();
}

}  // namespace mossgate
