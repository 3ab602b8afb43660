#pragma once

// Starting the widget with the desktop session. The package installs the
// autostart entry under the data directory, where no session looks, so it is
// off by default; turning it on copies it into the user's autostart folder
// ($XDG_CONFIG_HOME/autostart), where XDG autostart looks for it.

#include <string>

#include "result/result.h"

namespace mossgatewidget {

inline constexpr const char* kAutostartEntryName = "app.Mossgate.Widget.desktop";

// The installed data directory, <datadir> beside the program's own
// directory (the build tree mirrors the installed layout).
[[nodiscard]] std::string installedDataDirectory();

// The installed entry, under <datadir>/mossgate/autostart/.
[[nodiscard]] std::string installedAutostartEntry();

// Copies the installed entry into the user's autostart folder, replacing an
// earlier copy in one rename. Returns where it went.
[[nodiscard]] mossgate::Result<std::string> enableAutostart(const std::string& installedEntry);

// The entry in the user's autostart folder.
[[nodiscard]] std::string userAutostartEntry();
[[nodiscard]] bool autostartEnabled();

// Removes the user's copy, so the session no longer starts the widget; a
// copy already gone is no failure.
[[nodiscard]] mossgate::Status disableAutostart();

}  // namespace mossgatewidget
