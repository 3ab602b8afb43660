/*
 * Shapes text with Pango, both to measure it and to prepare it for drawing. One method builds the
 * layout from the font, tracking, digit style, width and alignment; measuring reads that layout's
 * extents, while drawing passes in a context of its own. The contexts come from one font map and
 * go through the same configuration, which keeps drawn text in step with the space measured for
 * it.
 */
#include "platform/ui/pango_text.h"

#include <cmath>
#include <string>

namespace ui {
namespace {

// These deleters let unique_ptr release each Pango or cairo object with its own call on every way
// out of a function.
struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct AttrListUnref {
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};
struct FontOptionsDestroy {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

// Rounds to the nearest unit, for negative tracking too: with PANGO_SCALE at 1024, -0.3 points
// becomes -307.
int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

// Unhinted metrics and unrounded positions: a text measures the same in
// points at every scale.
void configure(PangoContext* context) {
  std::unique_ptr<cairo_font_options_t, FontOptionsDestroy> options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  // Pango copies the options, so the local object may be destroyed on return.
  pango_cairo_context_set_font_options(context, options.get());
  pango_context_set_round_glyph_positions(context, FALSE);
}

}  // namespace

// The context is created from the font map, so `fontMap_` has to stay declared before `context_`
// in the class.
PangoTextMeasurer::PangoTextMeasurer()
    : fontMap_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(fontMap_.get())) {
  configure(context_.get());
}

std::unique_ptr<PangoContext, GObjectUnref> PangoTextMeasurer::drawingContext() const {
  std::unique_ptr<PangoContext, GObjectUnref> context(pango_font_map_create_context(fontMap_.get()));
  configure(context.get());
  return context;
}

// Without a width, neither wrapping nor an ellipsis is set up, and `singleLine` has no effect.
UniquePangoLayout PangoTextMeasurer::makeLayout(const TextRun& run, std::optional<double> width, bool singleLine,
                                                TextAlignment alignment, PangoContext* context) const {
  UniquePangoLayout layout(pango_layout_new(context != nullptr ? context : context_.get()));
  const std::string text(run.text);
  pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));

  std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(pango_font_description_new());
  // Pango takes a comma-separated list in order of preference, so the second family steps in when
  // the first is not available.
  const std::string family = run.font.familyName() + ",DejaVu Sans";
  pango_font_description_set_family(description.get(), family.c_str());
  pango_font_description_set_weight(description.get(), pangoWeight(run.font.fontWeight()));
  // An absolute size is not scaled by the font map's resolution, so text does not change size with
  // a DPI setting.
  pango_font_description_set_absolute_size(description.get(), run.pointSize * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), description.get());

  // The list takes ownership of the attributes inserted into it, and the layout holds its own
  // reference to the list. The "tnum" feature gives digits equal widths, so a changing number does
  // not shift its neighbours.
  std::unique_ptr<PangoAttrList, AttrListUnref> attributes(pango_attr_list_new());
  if (run.tracking != 0.0) pango_attr_list_insert(attributes.get(), pango_attr_letter_spacing_new(pangoUnits(run.tracking)));
  if (run.font.hasMonospacedDigits()) pango_attr_list_insert(attributes.get(), pango_attr_font_features_new("tnum=1"));
  pango_layout_set_attributes(layout.get(), attributes.get());

  if (width) {
    // Pango reads a negative width as no limit at all, so it is raised to 0.
    pango_layout_set_width(layout.get(), pangoUnits(std::max(0.0, *width)));
    if (singleLine) {
      pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    } else {
      // Breaks between words where possible, and inside a word that is too long for a line.
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
  }
  switch (alignment) {
    case TextAlignment::leading: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT); break;
    case TextAlignment::center: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
    case TextAlignment::trailing: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
  }
  return layout;
}

TextExtent PangoTextMeasurer::measure(const TextRun& run, std::optional<double> wrapWidth) const {
  const UniquePangoLayout layout = makeLayout(run, wrapWidth, false, TextAlignment::leading);
  PangoRectangle logical{};
  // The logical box is used instead of the ink box, so the height does not depend on which letters
  // happen to have descenders.
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  TextExtent extent;
  // Without a width the layout's logical box starts at 0; wrapped lines may be
  // shifted by alignment, so the widest line is what counts.
  extent.width = static_cast<double>(logical.width) / PANGO_SCALE;
  extent.height = static_cast<double>(logical.height) / PANGO_SCALE;
  extent.lineCount = pango_layout_get_line_count(layout.get());
  return extent;
}

}  // namespace ui
