#pragma once

// Stand-in for WidgetKit's WidgetFamily: the sizes a widget can be shown in.
// Only the sizes this product declares are listed.

namespace widgetkit {

enum class WidgetFamily {
  systemSmall,
  systemMedium,
};

}  // namespace widgetkit
