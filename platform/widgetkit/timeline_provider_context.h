#pragma once

// Stand-in for WidgetKit's TimelineProviderContext: what the system tells a
// provider about the request.

#include "platform/widgetkit/widget_family.h"

namespace widgetkit {

// Points, as the host lays the widget out.
struct DisplaySize {
  double width = 0.0;
  double height = 0.0;

  friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

struct TimelineProviderContext {
  // True for transient displays such as the widget gallery, where the widget
  // should show sample content rather than the user's data.
  bool isPreview = false;
  WidgetFamily family = WidgetFamily::systemSmall;
  DisplaySize displaySize;
};

}  // namespace widgetkit
