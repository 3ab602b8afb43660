#pragma once

// Stand-in for WidgetKit's TimelineProvider protocol. A provider names its
// entry type and answers the three requests; each completion is called once.

#include <concepts>
#include <functional>

#include "platform/widgetkit/timeline.h"
#include "platform/widgetkit/timeline_entry.h"
#include "platform/widgetkit/timeline_provider_context.h"

namespace widgetkit {

template <class Provider>
concept TimelineProvider =
    TimelineEntry<typename Provider::Entry> &&
    requires(const Provider& provider, const TimelineProviderContext& context,
             const std::function<void(typename Provider::Entry)>& entryCompletion,
             const std::function<void(Timeline<typename Provider::Entry>)>& timelineCompletion) {
      { provider.placeholder(context) } -> std::same_as<typename Provider::Entry>;
      provider.getSnapshot(context, entryCompletion);
      provider.getTimeline(context, timelineCompletion);
    };

}  // namespace widgetkit
