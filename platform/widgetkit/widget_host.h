#pragma once

// The system's side of a widget extension, as far as drawing goes: ask the
// provider for an entry, lay its content out for a family inside the
// content margins, and tell which URL a click opens.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/draw_command.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_measurer.h"
#include "platform/widgetkit/widget_configuration.h"
#include "platform/widgetkit/timeline_reload_policy.h"
#include "platform/widgetkit/widget_family.h"

namespace widgetkit {

enum class EntryRequest {
  placeholder,      // placeholder(in:)
  previewSnapshot,  // getSnapshot(in:) with isPreview, as the gallery asks
  snapshot,         // getSnapshot(in:) for a placed widget
  timeline,         // getTimeline(in:), its first entry
};

struct RenderedWidget {
  WidgetFamily family = WidgetFamily::systemSmall;
  ui::Size size;
  foundation::Date entryDate;
  // When to ask the provider again (timeline requests only).
  std::optional<TimelineReloadPolicy> reloadPolicy;
  ui::LayoutResult layout;                // in points from the widget's top-left corner
  std::vector<ui::DrawCommand> commands;  // the container background first
};

struct RenderOutcome {
  std::optional<RenderedWidget> widget;
  std::string error;  // why there is no widget
};

[[nodiscard]] RenderOutcome renderWidget(const WidgetConfiguration& configuration, WidgetFamily family,
                                         EntryRequest request, const ui::TextMeasurer& measurer);

// The URL a click at `point` opens: the innermost link there, otherwise the
// widget URL. Nothing outside the widget or when neither exists.
[[nodiscard]] std::optional<std::string> urlAt(const RenderedWidget& widget, ui::Point point);

// The laid-out tree under a "widget" node that carries the container
// background and the widget URL.
[[nodiscard]] nlohmann::ordered_json treeJson(const RenderedWidget& widget);

}  // namespace widgetkit
