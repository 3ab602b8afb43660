#include "apps/mossgate/exclusions.h"

#include <algorithm>
#include <vector>

#include "companion/catalogue.h"
#include "apps/mossgate/settings_file.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {

mossgate::Status setExcluded(const std::string& id, bool excluded) {
  const bool target = mossgate::companion::targetWithId(id) != nullptr;
  if (!target && !id.starts_with('/')) return mossgate::Problem{"no target or folder has the id " + id};
  const char* key = target ? "targets" : "paths";
  // A folder in the home is written "~/...", as a person writes it.
  const auto home = mossgatectl::userHome();
  const std::string value = !target && home.ok() ? mossgatectl::displayPath(home.value(), id) : id;
  std::vector<std::string> values = settingList("exclusions", key).value_or(std::vector<std::string>{});
  std::erase_if(values, [&](const std::string& written) { return written == value || written == id; });
  if (excluded) values.push_back(value);
  return saveSettingList("exclusions", key, values);
}

}  // namespace mossgateapp
