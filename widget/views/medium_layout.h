#pragma once

#include "platform/ui/view.h"
#include "widget/model/widget_snapshot.h"

namespace mossgate {

// The wide widget: the summary column beside the freed-history chart.
[[nodiscard]] ui::View mediumLayout(const WidgetSnapshot& snapshot);

// The small widget's summary at the medium size, with the all-time figure
// where the small one says when the scan ran.
[[nodiscard]] ui::View summaryColumn(const WidgetSnapshot& snapshot);

}  // namespace mossgate
