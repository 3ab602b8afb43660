#include "widget/views/header.h"

#include "localization/localized_label.h"

namespace mossgate {

using namespace ui;

View header() {
  return HStack({.alignment = VerticalAlignment::center, .spacing = 5},
                {SystemImage("wand.and.stars")
                     .font(Font::caption2().weight(FontWeight::bold))
                     .foregroundStyle(ShapeStyle::green()),
                 Text(localizedLabel("Mossgate")).font(Font::caption().weight(FontWeight::semibold))});
}

}  // namespace mossgate
