#include "apps/mossgate-widget/gnome_shell_extension.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "apps/mossgate-widget/autostart.h"

namespace mossgatewidget {
namespace {

// The answer without the spaces around it, in lower case.
std::string trimmedLowercase(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string word;
  for (const char c : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

bool gnomeDesktop(std::string_view currentDesktops) {
  while (!currentDesktops.empty()) {
    const std::size_t end = std::min(currentDesktops.find(':'), currentDesktops.size());
    if (currentDesktops.substr(0, end) == "GNOME") return true;
    currentDesktops.remove_prefix(std::min(end + 1, currentDesktops.size()));
  }
  return false;
}

std::string installedGnomeShellExtension() {
  return installedDataDirectory() + "/gnome-shell/extensions/" + kGnomeShellExtensionUuid;
}

bool gnomeShellExtensionInstalled() {
  return g_file_test((installedGnomeShellExtension() + "/metadata.json").c_str(), G_FILE_TEST_IS_REGULAR);
}

Consent consentFrom(bool givenOnCommandLine, const std::optional<std::string>& typedAnswer) {
  if (givenOnCommandLine) return Consent::given;
  if (!typedAnswer) return Consent::unasked;
  const std::string word = trimmedLowercase(*typedAnswer);
  return word == "y" || word == "yes" ? Consent::given : Consent::declined;
}

mossgate::Status enableGnomeShellExtension() {
  const char* argv[] = {"gnome-extensions", "enable", kGnomeShellExtensionUuid, nullptr};
  g_autofree char* errorText = nullptr;
  g_autoptr(GError) error = nullptr;
  int status = 0;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    &errorText, &status, &error)) {
    return mossgate::Problem{.description = std::string("cannot run gnome-extensions: ") + error->message};
  }
  if (!g_spawn_check_wait_status(status, &error)) {
    std::string why = std::string("gnome-extensions enable ") + kGnomeShellExtensionUuid + ": " + error->message;
    if (errorText != nullptr && errorText[0] != '\0') why += std::string(": ") + g_strchomp(errorText);
    return mossgate::Problem{.description = std::move(why)};
  }
  return {};
}

}  // namespace mossgatewidget
