#include "apps/mossgate/settings_file.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "companion/companion_settings.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {
namespace {

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFile currentKeys(const std::filesystem::path& file) {
  KeyFile keys(g_key_file_new());
  // A missing file is an empty one; one that cannot be parsed is not
  // overwritten, since the reader below refuses it first.
  (void)g_key_file_load_from_file(keys.get(), file.c_str(),
                                  static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS), nullptr);
  return keys;
}

std::optional<std::string> save(const std::function<void(GKeyFile*)>& change) {
  const auto file = mossgate::companion::defaultSettingsPath();
  const auto home = mossgatectl::userHome();
  if (!file || !home.ok()) return std::string("neither XDG_CONFIG_HOME nor HOME is set");
  if (const auto before = mossgate::companion::loadSettings(*file, home.value()); !before.ok()) return before.problem();
  KeyFile keys = currentKeys(*file);
  change(keys.get());
  gsize length = 0;
  gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
  std::error_code ignored;
  std::filesystem::create_directories(file->parent_path(), ignored);
  const std::filesystem::path partial = file->string() + ".partial";
  GError* error = nullptr;
  const bool written = g_file_set_contents(partial.c_str(), data, static_cast<gssize>(length), &error);
  g_free(data);
  if (!written) {
    std::string problem = error->message;
    g_error_free(error);
    return problem;
  }
  if (const auto after = mossgate::companion::loadSettings(partial, home.value()); !after.ok()) {
    (void)g_unlink(partial.c_str());
    std::string problem = after.problem();
    // The reader names the file it read; the user knows only the real one.
    if (const auto at = problem.find(partial.string()); at != std::string::npos) {
      problem.replace(at, partial.string().size(), file->string());
    }
    return problem;
  }
  if (std::rename(partial.c_str(), file->c_str()) != 0) return "cannot replace " + file->string();
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> settingList(const char* group, const char* key) {
  const auto file = mossgate::companion::defaultSettingsPath();
  if (!file) return std::nullopt;
  KeyFile keys = currentKeys(*file);
  gsize length = 0;
  gchar** values = g_key_file_get_string_list(keys.get(), group, key, &length, nullptr);
  if (values == nullptr) return std::nullopt;
  std::vector<std::string> list(values, values + length);
  g_strfreev(values);
  return list;
}

std::optional<std::string> saveSettingList(const char* group, const char* key,
                                           const std::optional<std::vector<std::string>>& values) {
  return save([&](GKeyFile* keys) {
    if (!values) {
      (void)g_key_file_remove_key(keys, group, key, nullptr);
      return;
    }
    std::vector<const gchar*> raw;
    for (const std::string& value : *values) raw.push_back(value.c_str());
    g_key_file_set_string_list(keys, group, key, raw.data(), raw.size());
  });
}

std::optional<std::string> saveSettingNumber(const char* group, const char* key, int value) {
  return save([&](GKeyFile* keys) { g_key_file_set_integer(keys, group, key, value); });
}

}  // namespace mossgateapp
