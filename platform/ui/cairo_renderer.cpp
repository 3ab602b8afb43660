#include "platform/ui/cairo_renderer.h"

#include <algorithm>
#include <cmath>

#include <cairo-svg.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/ui/png_encoder.h"
#include "platform/ui/symbols.h"

namespace ui {
namespace {

struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PatternDestroy {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

// A continuous corner begins this many radii from the corner, easing into
// the curve instead of meeting it at a tangent point as a circular arc does.
constexpr double kContinuousCornerReach = 1.52866;
// How far a circular arc's midpoint lies from its corner, per radius, along
// each axis; both corner styles pass through it so they look equally round.
constexpr double kArcMidpointInset = 1.0 - 0.70710678;

// One corner as a cubic from `from` to `to` around `corner`.
void corner(cairo_t* cr, double radius, RoundedCornerStyle style, double limit, Point cornerPoint, double dx1,
            double dy1, double dx2, double dy2) {
  // (dx1, dy1) points from the corner towards the start of the curve,
  // (dx2, dy2) towards its end.
  if (radius <= 0.0) {
    cairo_line_to(cr, cornerPoint.x, cornerPoint.y);
    return;
  }
  const double reach = std::min(style == RoundedCornerStyle::continuous ? radius * kContinuousCornerReach : radius,
                                limit);
  const double r = std::min(radius, limit);
  const double control = std::max(0.0, (8.0 * kArcMidpointInset * r - reach) / 3.0);
  cairo_line_to(cr, cornerPoint.x + dx1 * reach, cornerPoint.y + dy1 * reach);
  cairo_curve_to(cr, cornerPoint.x + dx1 * control, cornerPoint.y + dy1 * control, cornerPoint.x + dx2 * control,
                 cornerPoint.y + dy2 * control, cornerPoint.x + dx2 * reach, cornerPoint.y + dy2 * reach);
}

void setSource(cairo_t* cr, const ResolvedStyle& resolved, Rect rect) {
  if (!resolved.isGradient()) {
    cairo_set_source_rgba(cr, resolved.top.r, resolved.top.g, resolved.top.b, resolved.top.a);
    return;
  }
  std::unique_ptr<cairo_pattern_t, PatternDestroy> gradient(
      cairo_pattern_create_linear(rect.x, rect.y, rect.x, rect.maxY()));
  cairo_pattern_add_color_stop_rgba(gradient.get(), 0.0, resolved.top.r, resolved.top.g, resolved.top.b, resolved.top.a);
  cairo_pattern_add_color_stop_rgba(gradient.get(), 1.0, resolved.bottom.r, resolved.bottom.g, resolved.bottom.b,
                                    resolved.bottom.a);
  cairo_set_source(cr, gradient.get());
}

// Comfortaa's bold is lighter than the platform's rounded bold. Drawing the
// text again around a small circle thickens every stroke evenly with round
// ends, like an outline stroke, but from the glyph cache and so far cheaper.
double emboldening(const Font& font) {
  if (font.design() != FontDesign::rounded) return 0.0;
  switch (font.fontWeight()) {
    case FontWeight::bold: return 0.022;
    case FontWeight::semibold: return 0.015;
    default: return 0.0;
  }
}

// True when Pango drew `run` with the face named `family`, not with a
// fallback face that had the glyphs the named one lacks.
bool drawnWithFamily(const PangoGlyphItem* run, const std::string& family) {
  PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
  const char* drawn = pango_font_description_get_family(description);
  const bool same = drawn != nullptr && g_ascii_strcasecmp(drawn, family.c_str()) == 0;
  pango_font_description_free(description);
  return same;
}

// Draws each run of `layout` at `origin`, the runs in the rounded face again
// around a circle of `radius` to thicken them; fallback faces (Georgian,
// Kannada) have their own bold and would only smear.
void showEmboldened(cairo_t* cr, PangoLayout* layout, Point origin, double radius, const std::string& roundedFamily) {
  constexpr int kSteps = 12;
  const char* utf8 = pango_layout_get_text(layout);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
    if (run == nullptr) continue;  // the end of a line
    PangoRectangle logical{};
    pango_layout_iter_get_run_extents(iter, nullptr, &logical);
    const double x = origin.x + static_cast<double>(logical.x) / PANGO_SCALE;
    const double baseline = origin.y + static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    const bool thicken = drawnWithFamily(run, roundedFamily);
    for (int step = thicken ? 0 : kSteps; step <= kSteps; ++step) {
      const double angle = 2.0 * M_PI * step / kSteps;
      const double distance = step == kSteps ? 0.0 : radius;  // the last copy sits in the middle
      cairo_move_to(cr, x + distance * std::cos(angle), baseline + distance * std::sin(angle));
      pango_cairo_show_glyph_item(cr, utf8, run);
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

void drawText(cairo_t* cr, const TextCommand& command, Appearance appearance, const PangoTextMeasurer& text,
              PangoContext* context) {
  const TextRun run{command.text, command.font, command.fontSize, command.tracking};
  // Only wrapped or truncated text is laid out at a width: one line that fits
  // is drawn as measured, so no rounding can break it. A hair of slack keeps
  // wrapped text on the lines it was measured with.
  constexpr double kSlack = 0.01;
  std::optional<double> width;
  if (command.wraps || command.truncated) width = command.rect.width + (command.wraps ? kSlack : 0.0);
  UniquePangoLayout layout = text.makeLayout(run, width, command.truncated, command.alignment, context);
  const double radius = emboldening(command.font) * command.fontSize;
  if (radius <= 0.0) {
    setSource(cr, resolveText(command.style, appearance), command.rect);
    cairo_move_to(cr, command.rect.x, command.rect.y);
    pango_cairo_show_layout(cr, layout.get());
    return;
  }
  // The copies overlap, so they are drawn opaque into a group just around
  // the text and the group is laid down once at the style's opacity.
  const ResolvedStyle resolved = resolveText(command.style, appearance);
  cairo_save(cr);
  const double margin = radius + 2.0;
  cairo_rectangle(cr, command.rect.x - margin, command.rect.y - margin, command.rect.width + 2 * margin,
                  command.rect.height + 2 * margin);
  cairo_clip(cr);
  cairo_push_group(cr);
  cairo_set_source_rgb(cr, resolved.top.r, resolved.top.g, resolved.top.b);
  showEmboldened(cr, layout.get(), {command.rect.x, command.rect.y}, radius, command.font.familyName());
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, resolved.top.a);
  cairo_restore(cr);
}

// How a rounded surface gets its corners: a vector target clips before
// drawing; a pixel target draws unclipped and cuts the corners out once at
// the end, which costs one pass instead of a clip mask on every fill.
enum class Corners { clipFirst, cutAfter };

void draw(cairo_t* cr, const std::vector<DrawCommand>& commands, const RenderOptions& options,
          const PangoTextMeasurer& text, Corners corners) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  const auto context = text.drawingContext();
  pango_cairo_update_context(cr, context.get());
  const Rect whole{0, 0, options.canvas.width, options.canvas.height};
  if (options.surfaceCornerRadius) {
    const double r = *options.surfaceCornerRadius;
    if (corners == Corners::clipFirst) {
      shapePath(cr, ShapeKind::unevenRoundedRectangle, whole, {r, r, r, r}, RoundedCornerStyle::continuous);
      cairo_clip(cr);
    }
    const RGBA base = widgetBase(options.appearance);
    cairo_set_source_rgba(cr, base.r, base.g, base.b, base.a);
    cairo_paint(cr);
  }
  for (const DrawCommand& command : commands) {
    switch (command.kind) {
      case DrawCommand::Kind::fillShape: {
        const FillShapeCommand& shape = command.shape;
        if (shape.rect.width <= 0.0 || shape.rect.height <= 0.0) break;
        cairo_new_path(cr);
        shapePath(cr, shape.shape, shape.rect, shape.radii, shape.cornerStyle);
        setSource(cr, resolve(shape.style, options.appearance), shape.rect);
        cairo_fill(cr);
        break;
      }
      case DrawCommand::Kind::text: drawText(cr, command.text, options.appearance, text, context.get()); break;
      case DrawCommand::Kind::symbol: {
        cairo_new_path(cr);
        setSource(cr, resolveText(command.symbol.style, options.appearance), command.symbol.rect);
        (void)drawSymbol(cr, command.symbol.systemName, command.symbol.rect, command.symbol.weight);
        break;
      }
      case DrawCommand::Kind::clip:
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, command.clip.rect.x, command.clip.rect.y, command.clip.rect.width, command.clip.rect.height);
        cairo_clip(cr);
        break;
      case DrawCommand::Kind::unclip: cairo_restore(cr); break;
    }
  }
  if (options.surfaceCornerRadius && corners == Corners::cutAfter) {
    // DEST_IN is unbounded: everything outside the rounded shape is cleared.
    const double r = *options.surfaceCornerRadius;
    cairo_new_path(cr);
    shapePath(cr, ShapeKind::unevenRoundedRectangle, whole, {r, r, r, r}, RoundedCornerStyle::continuous);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
}

}  // namespace

void shapePath(cairo_t* cr, ShapeKind shape, Rect rect, CornerRadii radii, RoundedCornerStyle style) {
  if (shape == ShapeKind::rectangle) {
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    return;
  }
  if (shape == ShapeKind::capsule) {
    const double r = std::min(rect.width, rect.height) / 2.0;
    radii = {r, r, r, r};
  }
  const double limit = std::min(rect.width, rect.height) / 2.0;
  const double x0 = rect.x, y0 = rect.y, x1 = rect.maxX(), y1 = rect.maxY();
  const double topLeadingReach =
      style == RoundedCornerStyle::continuous ? radii.topLeading * kContinuousCornerReach : radii.topLeading;
  cairo_move_to(cr, x0 + std::min(topLeadingReach, limit), y0);
  corner(cr, radii.topTrailing, style, limit, {x1, y0}, -1, 0, 0, 1);
  corner(cr, radii.bottomTrailing, style, limit, {x1, y1}, 0, -1, -1, 0);
  corner(cr, radii.bottomLeading, style, limit, {x0, y1}, 1, 0, 0, -1);
  corner(cr, radii.topLeading, style, limit, {x0, y0}, 0, 1, 1, 0);
  cairo_close_path(cr);
}

UniqueSurface renderImage(const std::vector<DrawCommand>& commands, const RenderOptions& options,
                          const PangoTextMeasurer& text) {
  const int width = static_cast<int>(std::lround(options.canvas.width * options.scale));
  const int height = static_cast<int>(std::lround(options.canvas.height * options.scale));
  UniqueSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), options.scale, options.scale);
  draw(cr.get(), commands, options, text, Corners::cutAfter);
  cairo_surface_flush(surface.get());
  return surface;
}

std::optional<std::string> renderPng(const std::vector<DrawCommand>& commands, const RenderOptions& options,
                                     const PangoTextMeasurer& text, const std::string& path) {
  const UniqueSurface surface = renderImage(commands, options, text);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::string(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  const std::optional<std::vector<unsigned char>> png = encodePng(surface.get());
  if (!png) return std::string("could not encode the image as PNG");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  out.close();
  if (!out) return path + ": " + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> renderSvg(const std::vector<DrawCommand>& commands, const RenderOptions& options,
                                     const PangoTextMeasurer& text, const std::string& path) {
  UniqueSurface surface(cairo_svg_surface_create(path.c_str(), options.canvas.width, options.canvas.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return path + ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  {
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
    draw(cr.get(), commands, options, text, Corners::clipFirst);
  }
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return path + ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  return std::nullopt;
}

}  // namespace ui
