#include "widget/views/entry_view.h"

#include "localization/localized_label.h"
#include "widget/views/compact_layout.h"
#include "widget/views/header.h"
#include "widget/views/medium_layout.h"

namespace mossgate {

using namespace ui;

View emptyState() {
  return VStack({.alignment = HorizontalAlignment::center, .spacing = 6},
                {header(), Text(localizedLabel("Open Mossgate and run a scan to see your reclaimable space here."))
                               .font(Font::caption2())
                               .foregroundStyle(ShapeStyle::secondary())
                               .multilineTextAlignment(TextAlignment::center)});
}

View MossgateWidgetEntryView::body() const {
  View state;
  if (!entry_.snapshot) {
    state = emptyState();
  } else if (family_ == widgetkit::WidgetFamily::systemMedium) {
    state = mediumLayout(*entry_.snapshot);
  } else {
    // Any family but systemMedium lands here, including the default when environment() was not
    // called.
    state = compactLayout(*entry_.snapshot);
  }
  return state.widgetURL(kOpenURL);
}

}  // namespace mossgate
