#pragma once

#include <string>
#include <vector>

#include "platform/widgetkit/widget_configuration.h"

namespace mossgate {

inline constexpr const char* kWidgetKind = "MossgateWidget";

// The extension's one widget: reclaimable space in the small and medium sizes.
class MossgateWidget {
 public:
  MossgateWidget() = default;

  [[nodiscard]] widgetkit::WidgetConfiguration body() const;

  std::string kind = kWidgetKind;
};

// The extension's widget bundle: exactly one MossgateWidget.
class MossgateWidgetBundle {
 public:
  [[nodiscard]] std::vector<widgetkit::WidgetConfiguration> body() const;
};

static_assert(widgetkit::WidgetBundle<MossgateWidgetBundle>);

}  // namespace mossgate
