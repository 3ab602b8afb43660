#pragma once

// The companion's few settings, in a key file the user may edit:
// $XDG_CONFIG_HOME/mossgate/companion.conf (~/.config/mossgate/ by default).
//
//   [projects]
//   roots=~/src;~/work        (where project discovery walks; default: the home)
//   stale-days=30             (projects untouched this long are selected)
//
//   [quick-clean]
//   targets=pip-cache;npm-cache;thumbnails   (catalogue ids; default: the catalogue's own)
//
//   [exclusions]                  (never cleaned, whatever is chosen)
//   targets=trash;go-modules      (catalogue ids)
//   paths=~/src/monorepo;~/.cache/keep   (folders: a project or item at, in or around one)
//
//   [selection]                   (kept by the app: rows the user unticked)
//   unticked=gradle-caches;/home/alice/src/monorepo   (target ids, project paths)

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"

namespace mossgate::companion {

struct CompanionSettings {
  std::vector<std::string> projectRoots;  // absolute, standardized; the home when none is set
  int staleProjectDays = 30;
  std::optional<std::vector<std::string>> quickCleanIds;  // the catalogue's quickClean flags when unset
  std::vector<std::string> excludedTargets;  // catalogue ids
  std::vector<std::string> excludedPaths;    // absolute, standardized
  // Left out of the selection (not excluded: they can still be chosen).
  std::vector<std::string> untickedIds;

  [[nodiscard]] bool inQuickClean(std::string_view id, bool catalogueDefault) const;
  [[nodiscard]] bool excludesTarget(std::string_view id) const;
  [[nodiscard]] bool unticked(std::string_view id) const;
  // Whether removing `path` (absolute, standardized) would remove an excluded
  // folder or something in one: it is one, lies in one, or holds one.
  [[nodiscard]] bool excludesPath(std::string_view path) const;
};

// $XDG_CONFIG_HOME/mossgate/companion.conf, else $HOME/.config/...; empty when neither is set.
[[nodiscard]] std::optional<std::filesystem::path> defaultSettingsPath();

// The settings for `home`: defaults when the file does not exist, a problem
// naming the file and the key when it cannot be read or holds a bad value
// (an unknown target id, a relative root, a negative age).
[[nodiscard]] Result<CompanionSettings> loadSettings(const std::optional<std::filesystem::path>& file,
                                                     const std::string& home);

// Writes the settings to `file` (its folder created), replacing it whole:
// a crash leaves the old file or the new one, never a mix. Roots in the home
// are written as "~/...".
[[nodiscard]] Status saveSettings(const std::filesystem::path& file, const CompanionSettings& settings,
                                                  const std::string& home);

// One key's values as the user wrote them ("~/src", not the folder it names),
// for a program that shows them to be edited; nothing when the key is unset
// or the file cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> settingList(const std::filesystem::path& file, const char* group,
                                                                  const char* key);

// Sets (or, given nothing, removes) one key, keeping the user's other keys
// and comments. The new file must load as `home`'s settings before it
// replaces the old one in one rename: a value the reader refuses is never
// saved, and a file it already refuses is left as it is.
[[nodiscard]] Status saveSettingList(const std::filesystem::path& file, const std::string& home,
                                                     const char* group, const char* key,
                                                     const std::optional<std::vector<std::string>>& values);
[[nodiscard]] Status saveSettingNumber(const std::filesystem::path& file, const std::string& home,
                                                       const char* group, const char* key, int value);

}  // namespace mossgate::companion
