#pragma once

// Stand-in for WidgetKit's Timeline: the entries a provider hands over, in
// date order, and the policy for asking again.

#include <utility>
#include <vector>

#include "platform/widgetkit/timeline_entry.h"
#include "platform/widgetkit/timeline_reload_policy.h"

namespace widgetkit {

template <TimelineEntry Entry>
struct Timeline {
  Timeline(std::vector<Entry> entries_, TimelineReloadPolicy policy_)
      : entries(std::move(entries_)), policy(policy_) {}

  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

}  // namespace widgetkit
