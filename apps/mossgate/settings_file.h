#pragma once

// companion.conf as the preferences change it, one key at a time: the
// user's own file under XDG_CONFIG_HOME, read and written by the companion's
// settings reader (companion/companion_settings.h).

#include <optional>
#include <string>
#include <vector>

#include "result/result.h"

namespace mossgateapp {

// The value as written in the file ("~/src;~/work"), or nothing when the key is unset.
[[nodiscard]] std::optional<std::vector<std::string>> settingList(const char* group, const char* key);

// Sets (or, with an empty list for roots, removes) a key. Says why it was
// not saved: a value the reader refuses, or a file that cannot be written.
[[nodiscard]] mossgate::Status saveSettingList(const char* group, const char* key,
                                               const std::optional<std::vector<std::string>>& values);
[[nodiscard]] mossgate::Status saveSettingNumber(const char* group, const char* key, int value);

}  // namespace mossgateapp
