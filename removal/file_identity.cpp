#include "removal/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace removal {

bool FileIdentity::isDirectory() const { return S_ISDIR(mode); }

bool FileIdentity::isSameFileAs(const FileIdentity& other) const {
  return device == other.device && inode == other.inode;
}

std::optional<FileIdentity> fileIdentityAt(int directory, const char* name) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID;
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  struct statx info {};
  if (::statx(directory, name, flags, kWanted, &info) != 0) return std::nullopt;
  // Without a mount id no mount could be told apart: refuse rather than guess.
  if ((info.stx_mask & kWanted) != kWanted) {
    errno = ENOTSUP;
    return std::nullopt;
  }
  return FileIdentity{
      .mountId = info.stx_mnt_id,
      .device = makedev(info.stx_dev_major, info.stx_dev_minor),
      .inode = info.stx_ino,
      .owner = info.stx_uid,
      .mode = info.stx_mode,
  };
}

}  // namespace removal
