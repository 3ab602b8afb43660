/*
 * Turns a widget configuration into draw commands. renderWidget checks the family, asks the
 * provider for content, lays it out inside the margins and flattens the laid-out tree into
 * commands. urlAt and treeJson read the layout kept in the result, not the commands, so they need
 * a widget that renderWidget has filled in. A failure comes back as error text with no widget.
 */
#include "platform/widgetkit/widget_host.h"

#include <algorithm>

#include "platform/ui/hit_test.h"
#include "platform/ui/tree_json.h"
#include "platform/widgetkit/widget_metrics.h"

namespace widgetkit {

RenderOutcome renderWidget(const WidgetConfiguration& configuration, WidgetFamily family, EntryRequest request,
                           const ui::TextMeasurer& measurer) {
  if (std::find(configuration.families.begin(), configuration.families.end(), family) ==
      configuration.families.end()) {
    return {std::nullopt, std::string("widget \"") + configuration.kind + "\" does not support " + familyName(family)};
  }
  const ui::Size size = familySize(family);
  // The provider sees the full widget size, margins included. Both snapshot requests reach the
  // same callback, so this flag is what tells them apart.
  const TimelineProviderContext context{request == EntryRequest::previewSnapshot, family, {size.width, size.height}};

  std::optional<WidgetContent> content;
  switch (request) {
    case EntryRequest::placeholder: content = configuration.placeholder(context); break;
    case EntryRequest::previewSnapshot:
    case EntryRequest::snapshot: content = configuration.snapshot(context); break;
    case EntryRequest::timeline: content = configuration.timeline(context); break;
  }
  if (!content) return {std::nullopt, "the provider handed back no entry"};

  const ui::EdgeInsets margins = contentMargins(family);
  // For systemMedium, 364 x 170 with margins of 16 leaves 332 x 138 at (16, 16).
  const ui::Rect contentRect{margins.leading, margins.top, size.width - margins.leading - margins.trailing,
                             size.height - margins.top - margins.bottom};
  RenderedWidget widget;
  widget.family = family;
  widget.size = size;
  widget.entryDate = content->entryDate;
  widget.reloadPolicy = content->reloadPolicy;
  widget.layout = ui::layout(content->view, contentRect, measurer);
  if (widget.layout.containerBackground) {
    ui::DrawCommand background;
    background.kind = ui::DrawCommand::Kind::fillShape;
    // The background covers the whole widget, margins included, not just contentRect.
    background.shape.rect = {0, 0, size.width, size.height};
    background.shape.style = *widget.layout.containerBackground;
    widget.commands.push_back(background);
  }
  std::vector<ui::DrawCommand> drawn = ui::drawCommands(widget.layout.root);
  widget.commands.insert(widget.commands.end(), drawn.begin(), drawn.end());
  return {std::move(widget), {}};
}

std::optional<std::string> urlAt(const RenderedWidget& widget, ui::Point point) {
  // Checked first, since the widgetURL fallback below would otherwise answer for points outside
  // the widget.
  if (!ui::Rect{0, 0, widget.size.width, widget.size.height}.contains(point)) return std::nullopt;
  if (auto link = ui::linkAt(widget.layout.root, point)) return link;
  return widget.layout.widgetURL;
}

nlohmann::ordered_json treeJson(const RenderedWidget& widget) {
  nlohmann::ordered_json root;
  root["kind"] = "widget";
  root["frame"] = {0.0, 0.0, widget.size.width, widget.size.height};
  if (widget.layout.containerBackground) root["fill"] = widget.layout.containerBackground->description();
  if (widget.layout.widgetURL) root["link"] = *widget.layout.widgetURL;
  // The root is wrapped in a one-element array, so children is a list.
  root["children"] = nlohmann::ordered_json::array({ui::toJson(widget.layout.root)});
  return root;
}

}  // namespace widgetkit
