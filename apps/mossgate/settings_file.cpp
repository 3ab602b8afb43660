#include "apps/mossgate/settings_file.h"

#include "companion/companion_settings.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {
namespace {

using mossgate::Problem;

// The user's companion.conf and home, or why there is none to save to.
template <typename Change>
std::optional<std::string> save(const Change& change) {
  const auto file = mossgate::companion::defaultSettingsPath();
  const auto home = mossgatectl::userHome();
  if (!file || !home.ok()) return std::string("neither XDG_CONFIG_HOME nor HOME is set");
  if (const std::optional<Problem> problem = change(*file, home.value())) return problem->description;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> settingList(const char* group, const char* key) {
  const auto file = mossgate::companion::defaultSettingsPath();
  if (!file) return std::nullopt;
  return mossgate::companion::settingList(*file, group, key);
}

std::optional<std::string> saveSettingList(const char* group, const char* key,
                                           const std::optional<std::vector<std::string>>& values) {
  return save([&](const std::filesystem::path& file, const std::string& home) {
    return mossgate::companion::saveSettingList(file, home, group, key, values);
  });
}

std::optional<std::string> saveSettingNumber(const char* group, const char* key, int value) {
  return save([&](const std::filesystem::path& file, const std::string& home) {
    return mossgate::companion::saveSettingNumber(file, home, group, key, value);
  });
}

}  // namespace mossgateapp
