// Used only while the figure formatting library is not part of the build: a
// plain English rendering of the same two figures.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "widget/format/figure_format.h"

namespace mossgate {

std::string byteCountText(std::int64_t bytes) {
  if (bytes == 0) return "Zero kB";
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (std::fabs(value) >= 1000.0 && unit < 6) {
    value /= 1000.0;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string relativeTimeText(foundation::Date date) {
  const double seconds = date.timeIntervalSince(foundation::Date::now());
  const double minutes = std::fabs(seconds) / 60.0;
  if (minutes < 1.0) return "now";
  char text[64];
  const long count = std::lround(minutes < 60 ? minutes : minutes < 1440 ? minutes / 60 : minutes / 1440);
  const char* unit = minutes < 60 ? "minute" : minutes < 1440 ? "hour" : "day";
  std::snprintf(text, sizeof text, seconds < 0 ? "%ld %s%s ago" : "in %ld %s%s", count, unit, count == 1 ? "" : "s");
  return text;
}

}  // namespace mossgate
