#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace removal {

// What a removal must know about an item before it acts on it, read in one
// statx() call so that the answers belong to the same inode: which file it
// is, which mount it sits on, its type and its owner. The mount id, unlike
// st_dev, tells a bind mount of the same file system apart.
struct FileIdentity {
  std::uint64_t mountId = 0;
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  mode_t mode = 0;

  [[nodiscard]] bool isDirectory() const;
  [[nodiscard]] bool isSameFileAs(const FileIdentity& other) const;
};

// The identity of `name` relative to the directory descriptor `directory`,
// never following a link; with an empty name, of the descriptor itself (an
// O_PATH descriptor will do). On failure sets errno (ENOTSUP when the kernel
// cannot tell the mount id) and returns nothing.
[[nodiscard]] std::optional<FileIdentity> fileIdentityAt(int directory, const char* name = "");

}  // namespace removal
