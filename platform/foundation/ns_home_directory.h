#pragma once

#include <string>

namespace foundation {

// NSHomeDirectory(): the home directory in the effective user's passwd entry,
// or "/" when the account has none (as for a system daemon without a home).
[[nodiscard]] std::string NSHomeDirectory();

}  // namespace foundation
