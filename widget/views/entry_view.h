#pragma once

#include "platform/ui/view.h"
#include "platform/widgetkit/widget_family.h"
#include "widget/model/reclaimable_entry.h"

namespace mossgate {

inline constexpr const char* kOpenURL = "mossgate://open";

// The widget's root view: the empty state without a snapshot, otherwise the
// layout for the family being drawn; a click anywhere else than the
// quick-clean link opens the app.
class MossgateWidgetEntryView {
 public:
  explicit MossgateWidgetEntryView(ReclaimableEntry entry) : entry_(std::move(entry)) {}

  // The family comes from the environment the host draws in, not from the
  // creator.
  [[nodiscard]] MossgateWidgetEntryView environment(widgetkit::WidgetFamily family) const {
    MossgateWidgetEntryView copy = *this;
    copy.family_ = family;
    return copy;
  }

  [[nodiscard]] ui::View body() const;

 private:
  widgetkit::WidgetFamily family_ = widgetkit::WidgetFamily::systemSmall;
  ReclaimableEntry entry_;
};

// What the widget shows until the app has stored a snapshot.
[[nodiscard]] ui::View emptyState();

}  // namespace mossgate
