#include "apps/mossgate/settings_file.h"

#include "companion/companion_settings.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {
namespace {

// The user's companion.conf and home, or why there is none to save to.
template <typename Change>
mossgate::Status save(const Change& change) {
  const auto file = mossgate::companion::defaultSettingsPath();
  const auto home = mossgatectl::userHome();
  if (!file || !home.ok()) return mossgate::Problem{"neither XDG_CONFIG_HOME nor HOME is set"};
  return change(*file, home.value());
}

}  // namespace

std::optional<std::vector<std::string>> settingList(const char* group, const char* key) {
  const auto file = mossgate::companion::defaultSettingsPath();
  if (!file) return std::nullopt;
  return mossgate::companion::settingList(*file, group, key);
}

mossgate::Status saveSettingList(const char* group, const char* key,
                                 const std::optional<std::vector<std::string>>& values) {
  return save([&](const std::filesystem::path& file, const std::string& home) {
    return mossgate::companion::saveSettingList(file, home, group, key, values);
  });
}

mossgate::Status saveSettingNumber(const char* group, const char* key, int value) {
  return save([&](const std::filesystem::path& file, const std::string& home) {
    return mossgate::companion::saveSettingNumber(file, home, group, key, value);
  });
}

}  // namespace mossgateapp
