/*
 * Turns the block counts of statvfs into bytes.
 */
#include "companion/disk_space.h"

#include <sys/statvfs.h>

namespace mossgate::companion {

std::optional<DiskSpace> diskSpaceOf(const std::string& path) {
  struct statvfs space {};
  if (::statvfs(path.c_str(), &space) != 0) return std::nullopt;
  // Both counts are in units of f_frsize, not f_bsize: 1000 blocks of 4096 make 4096000 bytes.
  const auto unit = static_cast<std::int64_t>(space.f_frsize);
  return DiskSpace{.availableBytes = static_cast<std::int64_t>(space.f_bavail) * unit,
                   .totalBytes = static_cast<std::int64_t>(space.f_blocks) * unit};
}

}  // namespace mossgate::companion
