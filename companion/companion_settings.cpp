#include "companion/companion_settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "companion/catalogue.h"
#include "platform/foundation/ns_string_path.h"

namespace mossgate::companion {

namespace {

constexpr char kProjects[] = "projects";
constexpr char kQuickClean[] = "quick-clean";
constexpr char kExclusions[] = "exclusions";
constexpr char kSelection[] = "selection";
// The upper limit for stale-days, a hundred years of 365 days.
constexpr int kMostStaleDays = 36500;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

std::vector<std::string> stringList(GKeyFile* file, const char* group, const char* key, Error& error) {
  GError* raw = nullptr;
  gsize length = 0;
  gchar** values = g_key_file_get_string_list(file, group, key, &length, &raw);
  error.reset(raw);
  std::vector<std::string> list;
  for (gsize i = 0; values != nullptr && i < length; ++i) {
    // Empty entries are dropped, so "a;;b" gives a and b. The strings are copied because
    // g_strfreev frees the originals below.
    if (values[i][0] != '\0') list.emplace_back(values[i]);
  }
  g_strfreev(values);
  return list;
}

// "~" and "~/x" name the home; anything else must be absolute.
std::optional<std::string> rootPath(const std::string& value, const std::string& home) {
  if (value == "~") return home;
  // substr(1) drops the "~" and keeps the slash: "~/src" becomes home + "/src". A form such as
  // "~other/src" matches neither test and is refused below for not starting with a slash.
  if (value.starts_with("~/")) return foundation::stringByStandardizingPath(home + value.substr(1));
  if (!value.starts_with('/')) return std::nullopt;
  return foundation::stringByStandardizingPath(value);
}

void setStringList(GKeyFile* file, const char* group, const char* key, const std::vector<std::string>& values) {
  std::vector<const char*> list;
  // These pointers borrow from values, which must outlive the call below; GLib makes its own copy.
  for (const std::string& value : values) list.push_back(value.c_str());
  g_key_file_set_string_list(file, group, key, list.data(), list.size());
}

// The file's keys with their comments; a missing or unparsable file is an
// empty one (an edit never gets that far: the reader refuses the file first).
KeyFile keysWithComments(const std::filesystem::path& file) {
  KeyFile keys(g_key_file_new());
  (void)g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return keys;
}

// A file the reader refuses (the user's own typo, or one that is no key
// file at all) is theirs to mend: an edit that rewrote it would lose it.
// The new file is written beside the old and read back before it replaces it.
Status saveChange(const std::filesystem::path& file, const std::string& home,
                                  const std::function<void(GKeyFile*)>& change) {
  if (const auto before = loadSettings(file, home); !before.ok()) return before.failure();
  const KeyFile keys = keysWithComments(file);
  change(keys.get());
  gsize length = 0;
  const std::unique_ptr<gchar, decltype(&g_free)> data(g_key_file_to_data(keys.get(), &length, nullptr), g_free);
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const std::filesystem::path partial = file.string() + ".partial";
  GError* raw = nullptr;
  if (!g_file_set_contents(partial.c_str(), data.get(), static_cast<gssize>(length), &raw)) {
    const Error error(raw);
    return Problem{error->message};
  }
  if (const auto after = loadSettings(partial, home); !after.ok()) {
    (void)g_unlink(partial.c_str());
    std::string problem = after.problem();
    // The reader names the file it read; the user knows only the real one.
    if (const auto at = problem.find(partial.string()); at != std::string::npos) {
      problem.replace(at, partial.string().size(), file.string());
    }
    return Problem{problem};
  }
  if (std::rename(partial.c_str(), file.c_str()) != 0) return Problem{"cannot replace " + file.string()};
  return {};
}

// Folders in the home as "~/...", as a person writes them.
std::vector<std::string> homeRelative(const std::vector<std::string>& paths, const std::string& home) {
  // The reverse of rootPath. With the home /home/u, /home/u/src is cut after the home and becomes
  // "~/src". The home must have no trailing slash, or the one after "~" would be lost.
  std::vector<std::string> written;
  for (const std::string& path : paths) {
    written.push_back(path == home                                  ? std::string("~")
                      : foundation::pathIsAtOrBelow(path, home) ? "~" + path.substr(home.size())
                                                                : path);
  }
  return written;
}

}  // namespace

bool CompanionSettings::inQuickClean(std::string_view id, bool catalogueDefault) const {
  // An unset list and an empty one differ: unset follows the catalogue's flag, while empty puts no
  // target in quick clean.
  if (!quickCleanIds) return catalogueDefault;
  return std::ranges::find(*quickCleanIds, id) != quickCleanIds->end();
}

bool CompanionSettings::excludesTarget(std::string_view id) const {
  return std::ranges::find(excludedTargets, id) != excludedTargets.end();
}

bool CompanionSettings::unticked(std::string_view id) const {
  return std::ranges::find(untickedIds, id) != untickedIds.end();
}

bool CompanionSettings::excludesPath(std::string_view path) const {
  const std::string item(path);
  // Tested both ways. With /home/u/src/keep excluded, /home/u/src/keep/build matches because it
  // lies inside, and /home/u/src matches because removing it would take keep along.
  return std::ranges::any_of(excludedPaths, [&item](const std::string& excluded) {
    return foundation::pathIsAtOrBelow(item, excluded) || foundation::pathIsAtOrBelow(excluded, item);
  });
}

std::optional<std::filesystem::path> defaultSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored and HOME is tried instead.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "mossgate" / "companion.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config" / "mossgate" / "companion.conf";
  return std::nullopt;
}

Result<CompanionSettings> loadSettings(const std::optional<std::filesystem::path>& file, const std::string& home) {
  CompanionSettings settings;
  settings.projectRoots = {home};
  std::error_code missing;
  if (!file || !std::filesystem::exists(*file, missing)) return settings;

  const std::string where = file->string();
  const KeyFile keys(g_key_file_new());
  GError* raw = nullptr;
  if (!g_key_file_load_from_file(keys.get(), file->c_str(), G_KEY_FILE_NONE, &raw)) {
    const Error error(raw);
    return Problem{"cannot read the settings " + where + ": " + error->message};
  }
  Error error;
  if (g_key_file_has_key(keys.get(), kProjects, "roots", nullptr)) {
    settings.projectRoots.clear();
    for (const std::string& value : stringList(keys.get(), kProjects, "roots", error)) {
      const auto root = rootPath(value, home);
      if (!root || *root == "/") {
        return Problem{where + ": [projects] roots: \"" + value + "\" is not an absolute folder or one in ~/"};
      }
      settings.projectRoots.push_back(*root);
    }
  }
  if (g_key_file_has_key(keys.get(), kProjects, "stale-days", nullptr)) {
    raw = nullptr;
    const gint days = g_key_file_get_integer(keys.get(), kProjects, "stale-days", &raw);
    error.reset(raw);
    if (error || days < 0 || days > kMostStaleDays) {
      return Problem{where + ": [projects] stale-days must be a whole number of days from 0 to " +
                     std::to_string(kMostStaleDays)};
    }
    settings.staleProjectDays = days;
  }
  if (g_key_file_has_key(keys.get(), kQuickClean, "targets", nullptr)) {
    settings.quickCleanIds = stringList(keys.get(), kQuickClean, "targets", error);
    for (const std::string& id : *settings.quickCleanIds) {
      if (targetWithId(id) == nullptr) return Problem{where + ": [quick-clean] targets: no target has the id " + id};
    }
  }
  if (g_key_file_has_key(keys.get(), kExclusions, "targets", nullptr)) {
    settings.excludedTargets = stringList(keys.get(), kExclusions, "targets", error);
    for (const std::string& id : settings.excludedTargets) {
      if (targetWithId(id) == nullptr) return Problem{where + ": [exclusions] targets: no target has the id " + id};
    }
  }
  if (g_key_file_has_key(keys.get(), kExclusions, "paths", nullptr)) {
    for (const std::string& value : stringList(keys.get(), kExclusions, "paths", error)) {
      const auto path = rootPath(value, home);
      if (!path) return Problem{where + ": [exclusions] paths: \"" + value + "\" is not an absolute folder or one in ~/"};
      settings.excludedPaths.push_back(*path);
    }
  }
  // Ids of targets or projects that may be gone since: only ever compared.
  if (g_key_file_has_key(keys.get(), kSelection, "unticked", nullptr)) {
    settings.untickedIds = stringList(keys.get(), kSelection, "unticked", error);
  }
  return settings;
}

Status saveSettings(const std::filesystem::path& file, const CompanionSettings& settings,
                                    const std::string& home) {
  const KeyFile keys(g_key_file_new());
  setStringList(keys.get(), kProjects, "roots", homeRelative(settings.projectRoots, home));
  g_key_file_set_integer(keys.get(), kProjects, "stale-days", settings.staleProjectDays);
  if (settings.quickCleanIds) setStringList(keys.get(), kQuickClean, "targets", *settings.quickCleanIds);
  if (!settings.excludedTargets.empty()) setStringList(keys.get(), kExclusions, "targets", settings.excludedTargets);
  if (!settings.excludedPaths.empty()) {
    setStringList(keys.get(), kExclusions, "paths", homeRelative(settings.excludedPaths, home));
  }
  if (!settings.untickedIds.empty()) setStringList(keys.get(), kSelection, "unticked", settings.untickedIds);
  std::error_code created;
  std::filesystem::create_directories(file.parent_path(), created);
  GError* raw = nullptr;
  // g_key_file_save_to_file writes a temporary file and renames it over the old one.
  if (!g_key_file_save_to_file(keys.get(), file.c_str(), &raw)) {
    const Error error(raw);
    return Problem{"cannot write the settings " + file.string() + ": " + error->message};
  }
  return {};
}

std::optional<std::vector<std::string>> settingList(const std::filesystem::path& file, const char* group,
                                                    const char* key) {
  const KeyFile keys = keysWithComments(file);
  if (!g_key_file_has_key(keys.get(), group, key, nullptr)) return std::nullopt;
  Error ignored;
  return stringList(keys.get(), group, key, ignored);
}

Status saveSettingList(const std::filesystem::path& file, const std::string& home, const char* group,
                                       const char* key, const std::optional<std::vector<std::string>>& values) {
  return saveChange(file, home, [&](GKeyFile* keys) {
    if (values) {
      setStringList(keys, group, key, *values);
    } else {
      (void)g_key_file_remove_key(keys, group, key, nullptr);
    }
  });
}

Status saveSettingNumber(const std::filesystem::path& file, const std::string& home, const char* group,
                                         const char* key, int value) {
  return saveChange(file, home, [&](GKeyFile* keys) { g_key_file_set_integer(keys, group, key, value); });
}

}  // namespace mossgate::companion
