#pragma once

// The sizes the host draws each family at, and the margins it keeps around
// widget content, in points.

#include "platform/ui/geometry.h"
#include "platform/widgetkit/widget_family.h"

namespace widgetkit {

[[nodiscard]] constexpr ui::Size familySize(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall: return {170.0, 170.0};
    case WidgetFamily::systemMedium: return {364.0, 170.0};
  }
  return {170.0, 170.0};
}

// The content margins, the same on every side and in both families.
inline constexpr double kContentMargin = 16.0;

[[nodiscard]] constexpr ui::EdgeInsets contentMargins(WidgetFamily) {
  return {kContentMargin, kContentMargin, kContentMargin, kContentMargin};
}

// The rounding of the widget's own surface.
inline constexpr double kWidgetCornerRadius = 22.0;

[[nodiscard]] constexpr const char* familyName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall: return "systemSmall";
    case WidgetFamily::systemMedium: return "systemMedium";
  }
  return "systemSmall";
}

}  // namespace widgetkit
