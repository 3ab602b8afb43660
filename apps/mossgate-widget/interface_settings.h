#pragma once

// The desktop-wide interface settings (org.gnome.desktop.interface), which
// GNOME and the settings portal's other back ends keep.

#include <gio/gio.h>

namespace mossgatewidget {

// The settings when the installed schema has `key`, else null (GSettings
// aborts on an unknown schema or key, so both are checked first). The
// caller owns the reference.
[[nodiscard]] GSettings* desktopInterfaceSettings(const char* key);

}  // namespace mossgatewidget
