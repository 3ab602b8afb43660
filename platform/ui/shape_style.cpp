/*
 * Turns a style into text by its kind, reading just the fields that kind uses, so a leftover value
 * in another field never shows.
 */
#include "platform/ui/shape_style.h"

#include <cstdio>

namespace ui {
namespace {

const char* levelName(HierarchicalLevel level) {
  switch (level) {
    case HierarchicalLevel::primary: return "primary";
    case HierarchicalLevel::secondary: return "secondary";
    case HierarchicalLevel::tertiary: return "tertiary";
    case HierarchicalLevel::quaternary: return "quaternary";
  }
  return "primary";
}

const char* colorName(SystemColor color) {
  switch (color) {
    case SystemColor::green: return "green";
  }
  return "green";
}

}  // namespace

std::string ShapeStyle::description() const {
  switch (kind_) {
    case Kind::hierarchical: return levelName(level_);
    case Kind::fill: return std::string("fill.") + levelName(level_);
    // Opacity is dropped here: green at 0.5 turned into a gradient still reads "green.gradient".
    case Kind::gradient: return std::string(colorName(color_)) + ".gradient";
    case Kind::color: {
      // Full opacity adds no suffix. Below it, %g trims trailing zeros, so 0.50 prints as 0.5.
      if (opacity_ >= 1.0) return colorName(color_);
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", opacity_);
      return std::string(colorName(color_)) + ".opacity(" + buffer + ")";
    }
  }
  return {};
}

}  // namespace ui
