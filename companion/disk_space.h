#pragma once

// How full the file system holding the home is, as every disk tool shows
// it beside what it offers to free.

#include <cstdint>
#include <optional>
#include <string>

namespace mossgate::companion {

struct DiskSpace {
  std::int64_t availableBytes = 0;  // what the user may still write (statvfs's f_bavail)
  std::int64_t totalBytes = 0;
};

// The file system holding `path`; nothing when it cannot be asked.
[[nodiscard]] std::optional<DiskSpace> diskSpaceOf(const std::string& path);

}  // namespace mossgate::companion
