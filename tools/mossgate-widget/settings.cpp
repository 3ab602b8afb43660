#include "tools/mossgate-widget/settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>

namespace mossgatewidget {
namespace {

constexpr const char* kGroup = "widget";
constexpr const char* kFamilyKey = "family";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

}  // namespace

std::string settingsPath() {
  std::unique_ptr<char, GFree> path(g_build_filename(g_get_user_config_dir(), "mossgate", "widget.conf", nullptr));
  return path.get();
}

std::optional<widgetkit::WidgetFamily> loadRememberedFamily() {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), settingsPath().c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  std::unique_ptr<char, GFree> value(g_key_file_get_string(file.get(), kGroup, kFamilyKey, nullptr));
  if (!value) return std::nullopt;
  const std::string family = value.get();
  if (family == "small") return widgetkit::WidgetFamily::systemSmall;
  if (family == "medium") return widgetkit::WidgetFamily::systemMedium;
  return std::nullopt;
}

std::optional<std::string> rememberFamily(widgetkit::WidgetFamily family) {
  const std::string path = settingsPath();
  std::unique_ptr<char, GFree> directory(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(directory.get(), 0700) != 0) return std::string("cannot create ") + directory.get();
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  // Keep whatever else a later version may have put there.
  (void)g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_key_file_set_string(file.get(), kGroup, kFamilyKey,
                        family == widgetkit::WidgetFamily::systemMedium ? "medium" : "small");
  GError* raw = nullptr;
  // g_key_file_save_to_file writes a temporary file and renames it over the old one.
  if (!g_key_file_save_to_file(file.get(), path.c_str(), &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return std::string(error->message);
  }
  return std::nullopt;
}

}  // namespace mossgatewidget
