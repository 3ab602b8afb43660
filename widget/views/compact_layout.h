#pragma once

#include "platform/ui/view.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

// The small widget: the selected bytes between the header and a footer that
// offers the quick clean, or says when the scan ran.
[[nodiscard]] ui::View compactLayout(const WidgetSnapshot& snapshot);

// The headline figure and its caption, shared by both layouts at their size.
[[nodiscard]] ui::View headlineFigure(const WidgetSnapshot& snapshot, double fontSize);
[[nodiscard]] ui::View headlineCaption();

}  // namespace mossgate
