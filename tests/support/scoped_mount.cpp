/*
 * Ties a mount to a C++ scope: the constructor mounts and records whether that worked, and the
 * destructor undoes only what was mounted.
 */
#include "tests/support/scoped_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace testsupport {

ScopedMount::ScopedMount(Kind kind, const std::filesystem::path& target, const std::filesystem::path& source)
    : target_(target) {
  const int status = kind == Kind::bind ? ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr)
                                        : ::mount("inner", target.c_str(), "tmpfs", 0, nullptr);
  mounted_ = status == 0;
  EXPECT_TRUE(mounted_) << target << ": " << std::strerror(errno);
}

ScopedMount::~ScopedMount() {
  // MNT_DETACH takes the mount out of the tree even while something still uses it.
  if (mounted_) (void)::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
