#pragma once

// Our own drawings of the system symbols the product uses, as vector paths.

#include <string_view>

#include <cairo.h>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace ui {

// Draws `systemName` into `box` with the current source. Returns false, and
// draws nothing, for a symbol we have no drawing of.
[[nodiscard]] bool drawSymbol(cairo_t* cr, std::string_view systemName, Rect box, FontWeight weight);

[[nodiscard]] bool hasSymbol(std::string_view systemName);

}  // namespace ui
