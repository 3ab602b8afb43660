// How a removal spreads its work by file system, and how it tells a mount
// that discards freed blocks as they are freed.

#include "removal/removal_strategy.h"

#include <fcntl.h>
#include <linux/magic.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/posix/unique_fd.h"
#include "removal/file_identity.h"
#include "tests/support/file_tree.h"
#include "tests/support/scoped_mount.h"

namespace removal {
namespace {

constexpr std::string_view kMountInfo =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard,no_prefetch_block_bitmaps\n"
    "270 27 7:0 / /mnt/journal rw,relatime - ext4 /dev/loop0 rw\n"
    "271 27 7:1 / /mnt/xfs rw,relatime shared:5 - xfs /dev/loop1 rw,attr2,inode64,discard,noquota\n"
    "272 27 0:52 / /mnt/btrfs-async rw,relatime - btrfs /dev/loop2 rw,ssd,discard=async,space_cache=v2\n"
    "273 27 0:53 / /mnt/btrfs-sync rw,relatime - btrfs /dev/loop3 rw,ssd,discard=sync,space_cache=v2\n"
    // A source the kernel escaped: its spaces cannot pass for fields.
    "274 27 0:54 / /mnt/named rw - fuse.x a\\040-\\040ext4\\040x\\040discard rw,user_id=1000\n"
    // The option among the mount's own options, not the file system's.
    "275 27 0:55 / /mnt/odd rw,discard - ext4 /dev/loop5 rw\n"
    "276 27 0:56 / /mnt/cut rw\n";

// Catches a reader that matches a mount id by prefix (27 in 270), takes
// the asynchronous kind for the synchronous one, or reads the option from
// the wrong field.
TEST(MountDiscardsOnFree, ReadsTheSuperOptionsOfExactlyThatMount) {
  const struct {
    std::uint64_t mountId;
    bool discards;
  } cases[] = {{27, true},  {270, false}, {271, true},  {272, false}, {273, true},
               {274, false}, {275, false}, {276, false}, {2, false},   {999, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(mountDiscardsOnFree(kMountInfo, c.mountId), c.discards) << "mount " << c.mountId;
  }
  EXPECT_FALSE(mountDiscardsOnFree("", 27));
  EXPECT_FALSE(mountDiscardsOnFree("27", 27));
}

TEST(RemovalStrategy, WorkersByFileSystemAndClosersOnlyWhereClosesWait) {
  const struct {
    long type;
    bool discards;
    unsigned cores;
    std::string_view name;
    unsigned workers;
    unsigned closers;
    bool inodeWindows;
  } cases[] = {
      {EXT4_SUPER_MAGIC, false, 2, "ext4", 1, 0, true},   {EXT4_SUPER_MAGIC, true, 2, "ext4", 2, 8, true},
      {EXT4_SUPER_MAGIC, true, 64, "ext4", 8, 8, true},   {EXT4_SUPER_MAGIC, true, 1, "ext4", 1, 8, true},
      {XFS_SUPER_MAGIC, false, 4, "xfs", 1, 0, false},    {XFS_SUPER_MAGIC, true, 4, "xfs", 4, 8, false},
      {BTRFS_SUPER_MAGIC, false, 2, "btrfs", 1, 0, true}, {TMPFS_MAGIC, false, 4, "tmpfs", 4, 0, false},
      {TMPFS_MAGIC, false, 64, "tmpfs", 8, 0, false},     {NFS_SUPER_MAGIC, false, 8, "other", 1, 0, false},
      {0, true, 8, "other", 8, 8, false},
  };
  for (const auto& c : cases) {
    const RemovalStrategy strategy = removalStrategyFor({.type = c.type, .discardsOnFree = c.discards}, c.cores);
    EXPECT_EQ(strategy.fileSystem, c.name) << c.name << " " << c.cores;
    EXPECT_EQ(strategy.workers, c.workers) << c.name << " " << c.cores;
    EXPECT_EQ(strategy.directoryClosers, c.closers) << c.name << " discards " << c.discards;
    EXPECT_EQ(strategy.inodeWindowFiles > 0, c.inodeWindows) << c.name;
  }
}

// The descriptor's own file system and mount decide, not the machine's root.
TEST(RemovalStrategy, ReadsTheFileSystemOfTheHeldDescriptor) {
  testsupport::ScratchDirectory scratch{"/tmp/strategy"};
  const std::filesystem::path mountPoint = scratch.path() / "tmpfs";
  testsupport::makeDirectory(mountPoint);
  const testsupport::ScopedMount mount(testsupport::ScopedMount::Kind::tmpfs, mountPoint);
  const posix::UniqueFd held(::open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held);
  const auto identity = fileIdentityAt(held.get());
  ASSERT_TRUE(identity);
  const RemovalStrategy strategy = removalStrategyFor(held.get(), identity->mountId, 3);
  EXPECT_EQ(strategy.fileSystem, "tmpfs");
  EXPECT_EQ(strategy.workers, 3U);
  EXPECT_EQ(strategy.directoryClosers, 0U);
}

}  // namespace
}  // namespace removal
