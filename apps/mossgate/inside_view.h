#pragma once

// What a row holds one level down, as a person reads it before cleaning it
// (as ncdu and gdu show a folder): its largest parts with their sizes and
// the age of the newest thing in each, from the walk that measured the row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/reclaimable_scan.h"

namespace mossgateapp {

struct InsideLine {
  std::string name;  // "~/.cache/pip/http", or "Files directly in ~/.cache/pip"
  std::int64_t bytes = 0;
  std::optional<std::int64_t> ageDays;  // none for a part with nothing in it
  friend bool operator==(const InsideLine&, const InsideLine&) = default;
};

struct InsideView {
  std::vector<InsideLine> lines;  // the largest, largest first
  size_t moreParts = 0;           // the parts past the shown ones, and their bytes
  std::int64_t moreBytes = 0;
};

inline constexpr size_t kInsideLinesShown = 12;

[[nodiscard]] InsideView insideView(const std::vector<mossgate::companion::InsidePart>& parts,
                                    const std::string& home, std::int64_t now, size_t most = kInsideLinesShown);

}  // namespace mossgateapp
