#include "widget/views/quick_clean_button.h"

#include "localization/localized_label.h"
#include "widget/format/figure_format.h"

namespace mossgate {

using namespace ui;

namespace {

struct ButtonMetrics {
  // Holds the untranslated key, so the tables can be constexpr while the lookup waits until the
  // button is drawn.
  const char* label;
  double symbolSize;
  double textSize;
  double horizontalPadding;
  double verticalPadding;
};

constexpr ButtonMetrics kCompact{labelKey("Clean %@"), 9, 10, 8, 4};
constexpr ButtonMetrics kFull{labelKey("Quick Clean %@"), 10, 11, 10, 5};

constexpr double kCapsuleOpacity = 0.18;
constexpr double kLabelMinimumScale = 0.7;

}  // namespace

View quickCleanButton(bool compact, std::int64_t quickCleanBytes) {
  const ButtonMetrics& m = compact ? kCompact : kFull;
  // Order matters in this chain: the padding comes before the background, so the capsule surrounds
  // the padded content.
  const View label =
      HStack({.alignment = VerticalAlignment::center, .spacing = 4},
             {SystemImage("sparkles").font(Font::system(m.symbolSize, FontWeight::bold, FontDesign::standard)),
              Text(localizedLabel(m.label, byteCountText(quickCleanBytes)))
                  .font(Font::system(m.textSize, FontWeight::semibold, FontDesign::standard))
                  .lineLimit(1)
                  .minimumScaleFactor(kLabelMinimumScale)})
          .padding(EdgeSet::horizontal, m.horizontalPadding)
          .padding(EdgeSet::vertical, m.verticalPadding)
          .background(Capsule(RoundedCornerStyle::continuous).fill(ShapeStyle::green().opacity(kCapsuleOpacity)))
          .foregroundStyle(ShapeStyle::green());
  return Link(kQuickCleanURL, label);
}

}  // namespace mossgate
