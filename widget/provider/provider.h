#pragma once

// The widget's timeline provider: a sample for placeholders and previews, the
// stored snapshot for everything else.

#include <functional>

#include "platform/widgetkit/timeline.h"
#include "platform/widgetkit/timeline_provider.h"
#include "platform/widgetkit/timeline_provider_context.h"
#include "widget/model/reclaimable_entry.h"

namespace mossgate {

// Seconds from a timeline's request to the moment the system should ask again.
inline constexpr double kTimelineReloadInterval = 3600.0;

// Made-up content for placeholders and previews: built once per process, on
// first use, and the same for every later caller.
[[nodiscard]] const ReclaimableEntry& sampleEntry();

class Provider {
 public:
  using Entry = ReclaimableEntry;

  // The sample entry; never reads the store.
  [[nodiscard]] ReclaimableEntry placeholder(const widgetkit::TimelineProviderContext& context) const;

  // The sample for previews, otherwise an entry dated now with the stored
  // snapshot. `completion` runs once, on this thread, before the call returns.
  void getSnapshot(const widgetkit::TimelineProviderContext& context,
                   const std::function<void(ReclaimableEntry)>& completion) const;

  // One entry dated now with the stored snapshot, to be reloaded an hour
  // later. `completion` runs once, on this thread, before the call returns.
  void getTimeline(const widgetkit::TimelineProviderContext& context,
                   const std::function<void(widgetkit::Timeline<ReclaimableEntry>)>& completion) const;
};

static_assert(widgetkit::TimelineProvider<Provider>);

}  // namespace mossgate
