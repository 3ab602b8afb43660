#include "apps/mossgate-widget/settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <functional>
#include <memory>

namespace mossgatewidget {
namespace {

constexpr const char* kGroup = "widget";
constexpr const char* kFamilyKey = "family";
constexpr const char* kLockedKey = "locked";
constexpr const char* kMonitorKey = "monitor";
// One key per monitor, named after it, holding "x,y".
constexpr const char* kPositionGroup = "position";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFile loaded(GKeyFileFlags flags = G_KEY_FILE_NONE) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), settingsPath().c_str(), flags, nullptr)) return nullptr;
  return file;
}

std::optional<std::string> loadString(const char* group, const std::string& key) {
  const KeyFile file = loaded();
  if (!file) return std::nullopt;
  std::unique_ptr<char, GFree> value(g_key_file_get_string(file.get(), group, key.c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

mossgate::Status update(const std::function<void(GKeyFile*)>& change) {
  const std::string path = settingsPath();
  std::unique_ptr<char, GFree> directory(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(directory.get(), 0700) != 0)
    return mossgate::Problem{.description = std::string("cannot create ") + directory.get()};
  // Keep whatever else is there, a later version's keys included.
  KeyFile file = loaded(G_KEY_FILE_KEEP_COMMENTS);
  if (!file) file.reset(g_key_file_new());
  change(file.get());
  GError* raw = nullptr;
  // g_key_file_save_to_file writes a temporary file and renames it over the old one.
  if (!g_key_file_save_to_file(file.get(), path.c_str(), &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return mossgate::Problem{.description = error->message};
  }
  return {};
}

}  // namespace

std::string settingsPath() {
  std::unique_ptr<char, GFree> path(g_build_filename(g_get_user_config_dir(), "mossgate", "widget.conf", nullptr));
  return path.get();
}

std::optional<widgetkit::WidgetFamily> loadRememberedFamily() {
  const auto family = loadString(kGroup, kFamilyKey);
  if (family == "small") return widgetkit::WidgetFamily::systemSmall;
  if (family == "medium") return widgetkit::WidgetFamily::systemMedium;
  return std::nullopt;
}

bool loadPositionLocked() { return loadString(kGroup, kLockedKey) == "true"; }

std::optional<Placement> loadRememberedPosition(const std::string& monitor) {
  const auto text = loadString(kPositionGroup, monitor);
  if (!text) return std::nullopt;
  return parsePlacement(*text);
}

std::optional<std::string> loadRememberedMonitor() { return loadString(kGroup, kMonitorKey); }

mossgate::Status rememberFamily(widgetkit::WidgetFamily family) {
  return update([family](GKeyFile* file) {
    g_key_file_set_string(file, kGroup, kFamilyKey,
                          family == widgetkit::WidgetFamily::systemMedium ? "medium" : "small");
  });
}

mossgate::Status rememberPositionLocked(bool locked) {
  return update([locked](GKeyFile* file) { g_key_file_set_string(file, kGroup, kLockedKey, locked ? "true" : "false"); });
}

mossgate::Status rememberPosition(const std::string& monitor, Placement position) {
  return update([&](GKeyFile* file) {
    g_key_file_set_string(file, kPositionGroup, monitor.c_str(), placementText(position).c_str());
    g_key_file_set_string(file, kGroup, kMonitorKey, monitor.c_str());
  });
}

}  // namespace mossgatewidget
