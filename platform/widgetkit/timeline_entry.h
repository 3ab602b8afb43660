#pragma once

// Stand-in for WidgetKit's TimelineEntry protocol: any value with a `date`
// from which the system shows it. Relevance is left at WidgetKit's default
// (none), so the concept asks for nothing more.

#include <concepts>

#include "platform/foundation/date.h"

namespace widgetkit {

template <class Entry>
concept TimelineEntry = std::copyable<Entry> && requires(const Entry& entry) {
  { entry.date } -> std::convertible_to<foundation::Date>;
};

}  // namespace widgetkit
