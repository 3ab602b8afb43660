/*
 * Supplies the widget's entries, from sample data for placeholders and previews and from the store
 * otherwise. A timeline holds a single entry and asks for a reload after kTimelineReloadInterval,
 * which leads to a fresh read of the store.
 */
#include "widget/provider/provider.h"

#include <utility>
#include <vector>

#include "widget/store/snapshot_store.h"

namespace mossgate {

ReclaimableEntry Provider::placeholder(const widgetkit::TimelineProviderContext&) const { return sampleEntry(); }

void Provider::getSnapshot(const widgetkit::TimelineProviderContext& context,
                           const std::function<void(ReclaimableEntry)>& completion) const {
  if (context.isPreview) {
    completion(sampleEntry());
    return;
  }
  completion(ReclaimableEntry{foundation::Date::now(), loadSnapshot()});
}

void Provider::getTimeline(const widgetkit::TimelineProviderContext&,
                           const std::function<void(widgetkit::Timeline<ReclaimableEntry>)>& completion) const {
  // Braced initialisers run left to right, so the entry is dated before the store is read and is
  // already current when it is delivered.
  ReclaimableEntry entry{foundation::Date::now(), loadSnapshot()};
  std::vector<ReclaimableEntry> entries;
  entries.push_back(std::move(entry));
  // The reload is counted from after the read, so a slow store does not
  // shorten the hour.
  const foundation::Date reloadDate = foundation::Date::now().addingTimeInterval(kTimelineReloadInterval);
  const auto reload = widgetkit::TimelineReloadPolicy::after(reloadDate);
  completion(widgetkit::Timeline<ReclaimableEntry>(std::move(entries), reload));
}

}  // namespace mossgate
