#pragma once

// Reports to the user on the desktop through org.freedesktop.Notifications,
// the way the link handler tells what it did when no terminal is watching.

#include <optional>
#include <string>

#include "result/result.h"

namespace mossgate::companion {

// True when run from a desktop session and not from a terminal: a display is
// set and standard output is not a terminal.
[[nodiscard]] bool reportsToDesktop();

// Sends one notification on the session bus; nothing when it was shown.
[[nodiscard]] Status sendDesktopNotification(const std::string& summary, const std::string& body);

}  // namespace mossgate::companion
