#pragma once

// Text shaped with Pango over fontconfig's fonts. Metrics are unhinted and
// glyph positions unrounded, so a text measures the same in points whatever
// the scale it is later drawn at.

#include <memory>
#include <optional>

#include <pango/pangocairo.h>

#include "platform/ui/text_measurer.h"
#include "platform/ui/view.h"

namespace ui {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using UniquePangoLayout = std::unique_ptr<PangoLayout, GObjectUnref>;

class PangoTextMeasurer final : public TextMeasurer {
 public:
  PangoTextMeasurer();

  [[nodiscard]] TextExtent measure(const TextRun& run, std::optional<double> wrapWidth) const override;

  // A layout for `run`: wrapped at `width` when given, or cut with an
  // ellipsis at `width` when `singleLine`; lines aligned by `alignment`.
  // Measuring uses the measurer's own context; drawing passes a context
  // from drawingContext().
  [[nodiscard]] UniquePangoLayout makeLayout(const TextRun& run, std::optional<double> width, bool singleLine,
                                             TextAlignment alignment, PangoContext* context = nullptr) const;

  // A context on the same fonts and options for drawing at a device scale.
  // Kept apart from the measuring context so neither has its transform
  // switched back and forth, which would make Pango reload fonts.
  [[nodiscard]] std::unique_ptr<PangoContext, GObjectUnref> drawingContext() const;

 private:
  std::unique_ptr<PangoFontMap, GObjectUnref> fontMap_;
  std::unique_ptr<PangoContext, GObjectUnref> context_;
};

}  // namespace ui
