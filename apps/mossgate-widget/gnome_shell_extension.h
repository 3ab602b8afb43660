#pragma once

// On GNOME the widget is started, and kept on the desktop, by the package's
// GNOME Shell extension (gnome-shell/): turning autostart on there is
// turning that extension on, which changes the user's shell, so the user is
// asked first. An XDG autostart entry beside it would start a second widget.

#include <optional>
#include <string>
#include <string_view>

#include "result/result.h"

namespace mossgatewidget {

inline constexpr const char* kGnomeShellExtensionUuid = MOSSGATE_GNOME_SHELL_EXTENSION_UUID;

// Whether XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME"),
// names GNOME.
[[nodiscard]] bool gnomeDesktop(std::string_view currentDesktops);

// The installed extension's folder: <datadir>/gnome-shell/extensions/UUID
// beside the program's own directory (the build tree mirrors it).
[[nodiscard]] std::string installedGnomeShellExtension();
[[nodiscard]] bool gnomeShellExtensionInstalled();

enum class Consent {
  given,     // --yes, or "y"/"yes" typed at the terminal
  declined,  // anything else typed
  unasked,   // no --yes and no terminal to ask at
};

// `typedAnswer` is the line typed at the terminal, or nothing when there was
// no terminal to ask at.
[[nodiscard]] Consent consentFrom(bool givenOnCommandLine, const std::optional<std::string>& typedAnswer);

// Runs `gnome-extensions enable UUID`; returns why it failed, if it did.
[[nodiscard]] mossgate::Status enableGnomeShellExtension();

}  // namespace mossgatewidget
