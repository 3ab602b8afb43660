#pragma once

// Stand-in for Foundation's Date: a point in time as seconds, in double
// precision, since the reference date 2001-01-01 00:00:00 UTC.

#include <chrono>

namespace foundation {

struct Date {
  // Seconds between the Unix epoch and the reference date.
  static constexpr double kTimeIntervalBetween1970AndReferenceDate = 978307200.0;

  double timeIntervalSinceReferenceDate = 0.0;

  [[nodiscard]] static Date now() {
    const auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return Date{sinceEpoch.count() - kTimeIntervalBetween1970AndReferenceDate};
  }
  [[nodiscard]] static Date fromTimeIntervalSince1970(double seconds) {
    return Date{seconds - kTimeIntervalBetween1970AndReferenceDate};
  }
  [[nodiscard]] double timeIntervalSince1970() const {
    return timeIntervalSinceReferenceDate + kTimeIntervalBetween1970AndReferenceDate;
  }
  [[nodiscard]] Date addingTimeInterval(double seconds) const {
    return Date{timeIntervalSinceReferenceDate + seconds};
  }
  [[nodiscard]] double timeIntervalSince(Date other) const {
    return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
  }
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace foundation
