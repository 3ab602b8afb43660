#include "apps/mossgate-widget/widget_placement.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace mossgatewidget {
namespace {

// Larger offsets are no position any screen has.
constexpr int kFarthest = 1 << 20;

std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < -kFarthest || value > kFarthest) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Placement cornerPlacement(ScreenArea workArea, int width, int height) {
  return keptInside({workArea.x + workArea.width - width - kCornerMargin, workArea.y + kCornerMargin}, workArea,
                    width, height);
}

Placement keptInside(Placement wanted, ScreenArea workArea, int width, int height) {
  const int x = std::max(workArea.x, std::min(wanted.x, workArea.x + workArea.width - width));
  const int y = std::max(workArea.y, std::min(wanted.y, workArea.y + workArea.height - height));
  return {x, y};
}

CornerMargins cornerMargins(Placement onMonitor, int monitorWidth, int width) {
  return {onMonitor.y, monitorWidth - onMonitor.x - width};
}

Placement placementFromMargins(CornerMargins margins, int monitorWidth, int width) {
  return {monitorWidth - margins.right - width, margins.top};
}

std::string placementText(Placement placement) {
  return std::to_string(placement.x) + "," + std::to_string(placement.y);
}

std::optional<Placement> parsePlacement(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto x = parseInt(std::string_view(text).substr(0, comma));
  const auto y = parseInt(std::string_view(text).substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Placement{*x, *y};
}

}  // namespace mossgatewidget
