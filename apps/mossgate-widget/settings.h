#pragma once

// The widget's few settings, kept in a small key file,
// $XDG_CONFIG_HOME/mossgate/widget.conf: the family it was last shown in,
// whether its position is locked, and where it stood on each monitor.

#include <optional>
#include <string>

#include "platform/widgetkit/widget_family.h"
#include "apps/mossgate-widget/widget_placement.h"
#include "result/result.h"

namespace mossgatewidget {

[[nodiscard]] std::string settingsPath();

// The remembered family; empty when none is stored or the file is unreadable.
[[nodiscard]] std::optional<widgetkit::WidgetFamily> loadRememberedFamily();
[[nodiscard]] bool loadPositionLocked();
// The position last left on the monitor called `monitor`, from its top-left corner.
[[nodiscard]] std::optional<Placement> loadRememberedPosition(const std::string& monitor);
// The monitor the widget was last placed on, by name.
[[nodiscard]] std::optional<std::string> loadRememberedMonitor();

// Each stores one setting, keeping the others, and replaces the file in one
// rename so a crash leaves the old or the new file. Returns why it failed,
// if it did.
[[nodiscard]] mossgate::Status rememberFamily(widgetkit::WidgetFamily family);
[[nodiscard]] mossgate::Status rememberPositionLocked(bool locked);
// Also makes `monitor` the one the widget returns to.
[[nodiscard]] mossgate::Status rememberPosition(const std::string& monitor, Placement position);

}  // namespace mossgatewidget
