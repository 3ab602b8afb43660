#pragma once

// The widget's one setting, the family it was last shown in, kept in a small
// key file: $XDG_CONFIG_HOME/mossgate/widget.conf.

#include <optional>
#include <string>

#include "platform/widgetkit/widget_family.h"

namespace mossgatewidget {

[[nodiscard]] std::string settingsPath();

// The remembered family; empty when none is stored or the file is unreadable.
[[nodiscard]] std::optional<widgetkit::WidgetFamily> loadRememberedFamily();

// Stores the family, replacing the file in one rename so a crash leaves the
// old or the new file. Returns why it failed, if it did.
[[nodiscard]] std::optional<std::string> rememberFamily(widgetkit::WidgetFamily family);

}  // namespace mossgatewidget
