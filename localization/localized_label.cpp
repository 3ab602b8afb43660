#include "localization/localized_label.h"

#include <libintl.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace mossgate {
namespace {

std::once_flag catalogsBound;

// The locale directory relative to the program's own: the build puts the
// catalogs at build/share/locale beside build/bin, the package at
// /usr/share/locale beside /usr/bin.
std::string catalogsBesideProgram() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return MOSSGATE_INSTALLED_LOCALEDIR;
  std::string path(executable.data(), static_cast<std::size_t>(length));
  path.erase(path.rfind('/'));
  return path + "/" + MOSSGATE_LOCALEDIR_FROM_BINDIR;
}

void bindOnce(const std::string& directory) {
  (void)bindtextdomain(kLabelTextDomain, directory.c_str());
  (void)bind_textdomain_codeset(kLabelTextDomain, "UTF-8");
}

}  // namespace

void bindLabelCatalogs(const std::string& directory) {
  std::call_once(catalogsBound, [] {});
  bindOnce(directory);
}

std::string localizedLabel(std::string_view key) {
  std::call_once(catalogsBound, [] { bindOnce(catalogsBesideProgram()); });
  const std::string text(key);
  // gettext hands back the key itself when no catalog has it.
  return dgettext(kLabelTextDomain, text.c_str());
}

std::string localizedLabel(std::string_view key, std::string_view argument) {
  std::string text(localizedLabel(key));
  if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace mossgate
