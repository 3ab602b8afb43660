#pragma once

// PNG encoding of a cairo image surface, tuned for speed: widget images are
// small and short-lived, so fast compression beats a few saved bytes.

#include <optional>
#include <vector>

#include <cairo.h>

namespace ui {

// The surface (ARGB32) as PNG bytes with straight (not premultiplied) alpha;
// empty when the surface is not an ARGB32 image or encoding fails.
[[nodiscard]] std::optional<std::vector<unsigned char>> encodePng(cairo_surface_t* surface);

}  // namespace ui
