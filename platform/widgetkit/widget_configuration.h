#pragma once

// Stand-in for WidgetKit's Widget, StaticConfiguration and WidgetBundle. A
// static configuration ties a kind to a provider and to the content drawn
// for each entry; the host only sees the type-erased WidgetConfiguration.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/ui/view.h"
#include "platform/widgetkit/timeline_provider.h"
#include "platform/widgetkit/timeline_provider_context.h"
#include "platform/widgetkit/timeline_reload_policy.h"
#include "platform/widgetkit/widget_family.h"

namespace widgetkit {

// What the host puts in the environment of the content it draws.
struct WidgetEnvironment {
  WidgetFamily widgetFamily = WidgetFamily::systemSmall;
};

// One entry's content, ready to lay out.
struct WidgetContent {
  foundation::Date entryDate;
  ui::View view;
  // A timeline's policy for asking again; empty for placeholders and snapshots.
  std::optional<TimelineReloadPolicy> reloadPolicy;
};

struct WidgetConfiguration {
  std::string kind;
  std::string displayName;
  std::string widgetDescription;
  std::vector<WidgetFamily> families;

  // The host's three requests, each answered with the content of the entry
  // the provider hands back (a timeline's first entry); empty when the
  // provider handed back no entry.
  using Request = std::function<std::optional<WidgetContent>(const TimelineProviderContext&)>;
  Request placeholder;
  Request snapshot;
  Request timeline;

  [[nodiscard]] WidgetConfiguration configurationDisplayName(std::string name) && {
    displayName = std::move(name);
    return std::move(*this);
  }
  [[nodiscard]] WidgetConfiguration description(std::string text) && {
    widgetDescription = std::move(text);
    return std::move(*this);
  }
  [[nodiscard]] WidgetConfiguration supportedFamilies(std::vector<WidgetFamily> list) && {
    families = std::move(list);
    return std::move(*this);
  }
};

// A configuration without user-editable options. `content` builds the view
// for one entry in the environment the host draws in.
template <TimelineProvider Provider>
[[nodiscard]] WidgetConfiguration StaticConfiguration(
    std::string kind, Provider provider,
    std::function<ui::View(const typename Provider::Entry&, const WidgetEnvironment&)> content) {
  using Entry = typename Provider::Entry;
  auto render = [content](const Entry& entry, const TimelineProviderContext& context) {
    return WidgetContent{entry.date, content(entry, WidgetEnvironment{context.family}), std::nullopt};
  };
  WidgetConfiguration configuration;
  configuration.kind = std::move(kind);
  configuration.placeholder = [provider, render](const TimelineProviderContext& context) {
    return std::optional<WidgetContent>(render(provider.placeholder(context), context));
  };
  configuration.snapshot = [provider, render](const TimelineProviderContext& context) {
    std::optional<WidgetContent> result;
    provider.getSnapshot(context, [&](Entry entry) { result = render(entry, context); });
    return result;
  };
  configuration.timeline = [provider, render](const TimelineProviderContext& context) {
    std::optional<WidgetContent> result;
    provider.getTimeline(context, [&](Timeline<Entry> timeline) {
      // The host shows the entry whose date has come; providers here hand
      // over one entry dated now.
      if (timeline.entries.empty()) return;
      result = render(timeline.entries.front(), context);
      result->reloadPolicy = timeline.policy;
    });
    return result;
  };
  return configuration;
}

// A widget bundle is any type whose body() lists its widgets' configurations.
template <class Bundle>
concept WidgetBundle = requires(const Bundle& bundle) {
  { bundle.body() } -> std::same_as<std::vector<WidgetConfiguration>>;
};

}  // namespace widgetkit
