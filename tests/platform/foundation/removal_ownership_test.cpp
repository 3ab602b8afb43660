// The ownership rule of a removal that acts for an unprivileged user. Runs
// in a private root (tests/support), so /tmp here is a private tmpfs; the
// users are bare uids, which chown needs no passwd entry for.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/link_safe_removal.h"
#include "tests/support/file_tree.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::makeDirectory;
using testsupport::makeFile;

constexpr uid_t kAlice = 1000;
constexpr uid_t kBob = 1001;

void chownTo(const fs::path& path, uid_t uid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path << ": " << std::strerror(errno);
}

class RemovalOwnershipTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/ownership"};
  // The rule's root, like a sticky /tmp: owned by root, shared by everyone.
  const fs::path root = scratch.path() / "shared";
  const RemovalOptions asAlice{.owner = OwnershipRule{kAlice, root.string()}};
};

// Catches a rule that admits what neither the user nor a folder of theirs
// holds (another user's files), that counts the root itself or a folder
// above it as the user's, or that deletes part of a refused item.
TEST_F(RemovalOwnershipTest, GoesAheadOnlyWhenTheUserOwnsTheItemOrAFolderBelowTheRoot) {
  struct Case {
    const char* name;
    uid_t rootOwner;
    uid_t between;  // owner of root/between
    uid_t item;     // owner of root/between/item
    bool removed;
  };
  for (const Case& c : {
           Case{"item owned by the user", 0, 0, kAlice, true},
           Case{"folder between root and item owned by the user", 0, kAlice, 0, true},
           Case{"neither: another user's item", 0, 0, kBob, false},
           Case{"neither: another user's folder", 0, kBob, kBob, false},
           Case{"only the root itself is the user's", kAlice, 0, 0, false},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path item = root / "between" / "item";
    makeFile(item / "sub" / "file");
    chownTo(root, c.rootOwner);
    chownTo(root / "between", c.between);
    chownTo(item, c.item);

    const auto error = removeItemWithoutFollowingLinks(item.string(), asAlice);
    if (c.removed) {
      EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
      EXPECT_FALSE(entryExists(item));
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->refusal, NSError::Refusal::notOwnedByCaller);
      EXPECT_EQ(error->localizedDescription(), "“item” couldn’t be removed because you don’t own it.");
      EXPECT_TRUE(fs::exists(item / "sub" / "file"));
    }
    fs::remove_all(root);
  }
}

// Catches a rule that lets an item outside the rule's root, or the root
// itself, through: the root is never the user's to remove.
TEST_F(RemovalOwnershipTest, RefusesTheRootAndWhatLiesOutsideIt) {
  makeFile(root / "x");
  makeFile(scratch.path() / "elsewhere" / "x");
  chownTo(root, kAlice);
  chownTo(scratch.path() / "elsewhere", kAlice);
  for (const fs::path& path : {root, scratch.path() / "elsewhere" / "x", scratch.path() / "sharedx"}) {
    SCOPED_TRACE(path);
    const auto error = removeItemWithoutFollowingLinks(path.string(), asAlice);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->refusal, NSError::Refusal::notOwnedByCaller);
  }
  EXPECT_TRUE(fs::exists(root / "x"));
  EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere" / "x"));
}

// Catches a rule judged on a path looked at earlier instead of on what the
// removal opens: while a swapper keeps exchanging the user's folder (or item)
// with another user's, the other user's files must never be deleted.
TEST_F(RemovalOwnershipTest, SwappingAnOwnedFolderForAnotherUsersNeverDeletesTheirs) {
  struct Case {
    const char* name;
    fs::path mine;    // swapped with `theirs`
    fs::path theirs;
    fs::path request;
  };
  const fs::path parent = root / "parent";
  for (const Case& c : {Case{"folder on the way", root / "mine", root / "theirs", root / "mine" / "cache"},
                        Case{"the item itself", parent / "cache", parent / "theirs", parent / "cache"}}) {
    SCOPED_TRACE(c.name);
    makeDirectory(parent);
    makeFile(c.mine / "cache" / "file");
    chownTo(c.mine, kAlice);
    makeFile(c.theirs / "cache" / "canary");
    chownTo(c.theirs, kBob);
    const auto isBobs = [](const fs::path& path) {
      struct stat info {};
      return ::lstat(path.c_str(), &info) == 0 && info.st_uid == kBob;
    };
    // Alice's side, wherever it stands, is laid out again while nothing moves.
    const auto refillAlices = [&] {
      for (const fs::path& path : {c.mine, c.theirs}) {
        if (isBobs(path)) continue;
        makeFile(path / "cache" / "file");
        chownTo(path, kAlice);
      }
    };

    int swaps = 0;
    for (int trial = 0; trial < 200; ++trial) {
      refillAlices();
      std::atomic<bool> stop = false;
      std::thread swapper([&] {
        do {
          if (::renameat2(AT_FDCWD, c.mine.c_str(), AT_FDCWD, c.theirs.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        } while (!stop);
      });
      (void)removeItemWithoutFollowingLinks(c.request.string(), asAlice);
      stop = true;
      swapper.join();
      const fs::path bobs = isBobs(c.mine) ? c.mine : c.theirs;
      ASSERT_TRUE(fs::exists(bobs / "cache" / "canary")) << "trial " << trial;
    }
    EXPECT_GT(swaps, 0);
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace foundation
