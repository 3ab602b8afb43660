#pragma once

// A private root file system for tests and the demo: the helper's paths
// (/Users, /Library, /tmp, /private, /var) are real directories there, and
// nothing done inside reaches the machine's own.

#include <filesystem>
#include <vector>

#include "result/result.h"

namespace sandbox {

// Moves the calling process into a new mount namespace whose root is a fresh
// tmpfs. The host's /usr, /etc and /dev are bound in read-only (/proc and
// /sys as they are), and so is the build tree holding this executable, at its
// own path, read-write, as is each absolute directory in `alsoBind`.
// Everything else starts empty. Needs root, and must run before the process
// starts threads.
[[nodiscard]] mossgate::Status enterPrivateRoot(const std::vector<std::filesystem::path>& alsoBind = {});

}  // namespace sandbox
