#pragma once

// Layout asks a TextMeasurer how large a run of text is; the Pango measurer
// shapes it with real fonts, tests pass a simple arithmetic one.

#include <optional>
#include <string_view>

#include "platform/ui/font.h"

namespace ui {

struct TextRun {
  std::string_view text;
  Font font;
  double pointSize = 0.0;  // the size actually used, after any scaling
  double tracking = 0.0;   // extra points after each character
};

struct TextExtent {
  double width = 0.0;
  double height = 0.0;
  int lineCount = 1;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The run on one line when `wrapWidth` is absent, otherwise broken into
  // lines no wider than `wrapWidth` where the text allows it.
  [[nodiscard]] virtual TextExtent measure(const TextRun& run, std::optional<double> wrapWidth) const = 0;
};

}  // namespace ui
