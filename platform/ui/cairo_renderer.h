#pragma once

// Draws a list of draw commands with cairo, antialiased, to a PNG (at
// `scale` pixels per point) or an SVG (in points).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/ui/draw_command.h"
#include "platform/ui/geometry.h"
#include "platform/ui/palette.h"
#include "platform/ui/pango_text.h"

namespace ui {

inline constexpr double kDefaultPixelsPerPoint = 2.0;

struct RenderOptions {
  Size canvas;  // points
  double scale = kDefaultPixelsPerPoint;
  Appearance appearance = Appearance::light;
  // When set, the canvas is a rounded surface (a widget): outside these
  // corners stays transparent and the surface colour is laid down first.
  std::optional<double> surfaceCornerRadius;
};

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using UniqueSurface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// An ARGB image of canvas × scale pixels.
[[nodiscard]] UniqueSurface renderImage(const std::vector<DrawCommand>& commands, const RenderOptions& options,
                                        const PangoTextMeasurer& text);

// Each returns why it failed, if it did.
[[nodiscard]] std::optional<std::string> renderPng(const std::vector<DrawCommand>& commands,
                                                   const RenderOptions& options, const PangoTextMeasurer& text,
                                                   const std::string& path);
[[nodiscard]] std::optional<std::string> renderSvg(const std::vector<DrawCommand>& commands,
                                                   const RenderOptions& options, const PangoTextMeasurer& text,
                                                   const std::string& path);

// Adds the outline of a shape in `rect` to the current path.
void shapePath(cairo_t* cr, ShapeKind shape, Rect rect, CornerRadii radii, RoundedCornerStyle style);

}  // namespace ui
