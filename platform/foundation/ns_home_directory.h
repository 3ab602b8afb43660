#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace foundation {

// NSHomeDirectory(): the home directory in the effective user's passwd entry,
// or "/" when the account has none (as for a system daemon without a home).
[[nodiscard]] std::string NSHomeDirectory();

// The home directory in the passwd entry of `uid`, as written there; none
// when there is no entry or it names no home.
[[nodiscard]] std::optional<std::string> homeDirectoryForUser(uid_t uid);

}  // namespace foundation
