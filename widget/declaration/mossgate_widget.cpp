#include "widget/declaration/mossgate_widget.h"

#include "localization/localized_label.h"
#include "widget/provider/provider.h"
#include "widget/views/entry_view.h"

namespace mossgate {

widgetkit::WidgetConfiguration MossgateWidget::body() const {
  return widgetkit::StaticConfiguration<Provider>(
             kind, Provider{},
             [](const ReclaimableEntry& entry, const widgetkit::WidgetEnvironment& environment) {
               // The family is set on the view before body() runs, and the background is applied
               // to what body() returns.
               return MossgateWidgetEntryView(entry)
                   .environment(environment.widgetFamily)
                   .body()
                   .containerBackground(ui::ShapeStyle::fill(ui::HierarchicalLevel::tertiary));
             })
      .configurationDisplayName(localizedLabel("Reclaimable Space"))
      .description(localizedLabel("How many gigabytes your dev tools are hoarding right now."))
      .supportedFamilies({widgetkit::WidgetFamily::systemSmall, widgetkit::WidgetFamily::systemMedium});
}

std::vector<widgetkit::WidgetConfiguration> MossgateWidgetBundle::body() const { return {MossgateWidget().body()}; }

}  // namespace mossgate
