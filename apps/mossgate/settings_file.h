#pragma once

// Changes to companion.conf from the preferences: one key at a time, the
// user's other keys and comments kept, the new file checked by the same
// reader every scan uses before it replaces the old one in one rename.

#include <optional>
#include <string>
#include <vector>

namespace mossgateapp {

// The value as written in the file ("~/src;~/work"), or nothing when the key is unset.
[[nodiscard]] std::optional<std::vector<std::string>> settingList(const char* group, const char* key);

// Sets (or, with an empty list for roots, removes) a key. Returns why it was
// not saved: a value the reader refuses, or a file that cannot be written.
[[nodiscard]] std::optional<std::string> saveSettingList(const char* group, const char* key,
                                                         const std::optional<std::vector<std::string>>& values);
[[nodiscard]] std::optional<std::string> saveSettingNumber(const char* group, const char* key, int value);

}  // namespace mossgateapp
