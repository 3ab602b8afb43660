#pragma once

// A text measurer without fonts: every character advances `advance` × size
// plus the tracking, a line is `lineHeight` × size high, and wrapping breaks
// at spaces greedily. Layout tests compute expected frames from it by hand.

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/text_measurer.h"

namespace testsupport {

class FixedAdvanceMeasurer final : public ui::TextMeasurer {
 public:
  explicit FixedAdvanceMeasurer(double advance = 0.5, double lineHeight = 1.25)
      : advance_(advance), lineHeight_(lineHeight) {}

  [[nodiscard]] double widthOf(std::size_t characters, double size, double tracking = 0.0) const {
    return static_cast<double>(characters) * (advance_ * size + tracking);
  }
  [[nodiscard]] double lineHeight(double size) const { return lineHeight_ * size; }

  [[nodiscard]] ui::TextExtent measure(const ui::TextRun& run, std::optional<double> wrapWidth) const override {
    const std::string text(run.text);
    const std::size_t characters = countCharacters(text);
    if (!wrapWidth) return {widthOf(characters, run.pointSize, run.tracking), lineHeight(run.pointSize), 1};
    std::istringstream words(text);
    std::string word;
    std::vector<std::size_t> lines{0};
    while (words >> word) {
      const std::size_t length = countCharacters(word);
      std::size_t& line = lines.back();
      const std::size_t candidate = line == 0 ? length : line + 1 + length;
      if (line != 0 && widthOf(candidate, run.pointSize, run.tracking) > *wrapWidth) {
        lines.push_back(length);
      } else {
        line = candidate;
      }
    }
    double widest = 0.0;
    for (std::size_t line : lines) widest = std::max(widest, widthOf(line, run.pointSize, run.tracking));
    return {widest, lineHeight(run.pointSize) * static_cast<double>(lines.size()), static_cast<int>(lines.size())};
  }

  // UTF-8 code points, so "·" counts once.
  static std::size_t countCharacters(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }

 private:
  double advance_;
  double lineHeight_;
};

}  // namespace testsupport
