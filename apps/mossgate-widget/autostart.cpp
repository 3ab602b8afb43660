#include "apps/mossgate-widget/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace mossgatewidget {
namespace {

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

std::string programDirectory() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return {};
  std::string path(executable.data(), static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

std::string installedDataDirectory() { return programDirectory() + "/" + MOSSGATE_DATADIR_FROM_BINDIR; }

std::string installedAutostartEntry() {
  return installedDataDirectory() + "/mossgate/autostart/" + kAutostartEntryName;
}

mossgate::Result<std::string> enableAutostart(const std::string& installedEntry) {
  char* raw = nullptr;
  gsize length = 0;
  GError* rawError = nullptr;
  if (!g_file_get_contents(installedEntry.c_str(), &raw, &length, &rawError)) {
    std::unique_ptr<GError, ErrorFree> error(rawError);
    return mossgate::Problem{.description = std::string("the installed autostart entry is missing: ") + error->message};
  }
  std::unique_ptr<char, GFree> contents(raw);
  const std::string target = userAutostartEntry();
  std::unique_ptr<char, GFree> directory(g_path_get_dirname(target.c_str()));
  if (g_mkdir_with_parents(directory.get(), 0700) != 0)
    return mossgate::Problem{.description = std::string("cannot create ") + directory.get()};
  // g_file_set_contents writes a temporary file and renames it into place.
  if (!g_file_set_contents(target.c_str(), contents.get(), static_cast<gssize>(length), &rawError)) {
    std::unique_ptr<GError, ErrorFree> error(rawError);
    return mossgate::Problem{.description = error->message};
  }
  return target;
}

std::string userAutostartEntry() {
  std::unique_ptr<char, GFree> path(
      g_build_filename(g_get_user_config_dir(), "autostart", kAutostartEntryName, nullptr));
  return path.get();
}

bool autostartEnabled() { return g_file_test(userAutostartEntry().c_str(), G_FILE_TEST_EXISTS); }

mossgate::Status disableAutostart() {
  const std::string entry = userAutostartEntry();
  if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
    return mossgate::Problem{.description = entry + ": " + std::strerror(errno)};
  return {};
}

}  // namespace mossgatewidget
