#pragma once

// The JSON form of WidgetSnapshot, shared by the widget's reader and the
// companion app's writer. Decoding is strict: every key is required and
// matched case-sensitively, counts must be whole numbers in the signed 64-bit
// range, points in time are plain numbers of seconds since 2001-01-01 UTC,
// and keys the record does not name are ignored.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "widget/model/widget_snapshot.h"

namespace mossgate {

// Why a snapshot did not decode: where (a coding path such as "days[3].bytes",
// empty for the document itself) and what was wrong there.
struct SnapshotDecodingError {
  std::string codingPath;
  std::string reason;

  [[nodiscard]] std::string description() const;
};

class [[nodiscard]] SnapshotDecodeResult {
 public:
  SnapshotDecodeResult(WidgetSnapshot snapshot) : value_(std::move(snapshot)) {}  // NOLINT: implicit by design
  SnapshotDecodeResult(SnapshotDecodingError error) : value_(std::move(error)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return std::holds_alternative<WidgetSnapshot>(value_); }
  // Only valid when ok().
  [[nodiscard]] const WidgetSnapshot& snapshot() const& { return std::get<WidgetSnapshot>(value_); }
  [[nodiscard]] WidgetSnapshot&& snapshot() && { return std::get<WidgetSnapshot>(std::move(value_)); }
  // Only valid when !ok().
  [[nodiscard]] const SnapshotDecodingError& error() const { return std::get<SnapshotDecodingError>(value_); }

 private:
  std::variant<WidgetSnapshot, SnapshotDecodingError> value_;
};

// Decodes the UTF-8 JSON bytes of one snapshot; no partial results.
[[nodiscard]] SnapshotDecodeResult decodeWidgetSnapshot(std::span<const std::uint8_t> bytes);
[[nodiscard]] SnapshotDecodeResult decodeWidgetSnapshot(std::string_view text);

// The JSON text of a snapshot, keys in field order. Cannot fail.
[[nodiscard]] std::string encodeWidgetSnapshot(const WidgetSnapshot& snapshot);

}  // namespace mossgate
