#include "apps/mossgate-widget/gnome_shell_extension.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "apps/mossgate-widget/autostart.h"

namespace mossgatewidget {
namespace {

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

std::string trimmedLowercase(std::string_view text) {
  std::string word;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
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

std::optional<std::string> enableGnomeShellExtension() {
  const char* argv[] = {"gnome-extensions", "enable", kGnomeShellExtensionUuid, nullptr};
  char* rawError = nullptr;
  int status = 0;
  GError* rawSpawnError = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    &rawError, &status, &rawSpawnError)) {
    std::unique_ptr<GError, ErrorFree> error(rawSpawnError);
    return std::string("cannot run gnome-extensions: ") + error->message;
  }
  std::unique_ptr<char, GFree> errorText(rawError);
  GError* rawExitError = nullptr;
  if (!g_spawn_check_wait_status(status, &rawExitError)) {
    std::unique_ptr<GError, ErrorFree> error(rawExitError);
    std::string why = std::string("gnome-extensions enable ") + kGnomeShellExtensionUuid + ": " + error->message;
    if (errorText && errorText.get()[0] != '\0') why += std::string(": ") + g_strchomp(errorText.get());
    return why;
  }
  return std::nullopt;
}

}  // namespace mossgatewidget
