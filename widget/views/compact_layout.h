#pragma once

#include "platform/ui/view.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

// The small widget at `now`: the selected bytes between the header and a
// footer that offers the quick clean, or says when the scan ran.
[[nodiscard]] ui::View compactLayout(const WidgetSnapshot& snapshot, foundation::Date now);

// The headline figure and its caption, shared by both layouts at their size.
[[nodiscard]] ui::View headlineFigure(const WidgetSnapshot& snapshot, double fontSize);
[[nodiscard]] ui::View headlineCaption();

// "Scanned 3 days ago" when the scan is older than a day at `now`, so old
// figures are not taken for current ones; otherwise nothing.
[[nodiscard]] ui::View scanAgeNotice(const WidgetSnapshot& snapshot, foundation::Date now);

}  // namespace mossgate
