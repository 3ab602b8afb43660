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

#include "removal/link_safe_removal.h"
#include "tests/support/file_tree.h"

namespace removal {

// The engine reports through Foundation's error.
using foundation::NSError;

namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::giveTreeTo;
using testsupport::makeDirectory;
using testsupport::makeFile;

constexpr uid_t kAlice = 1000;
constexpr uid_t kBob = 1001;

RemovalOptions actingFor(uid_t uid, const fs::path& root, bool rootOwnedEntriesToo) {
  RemovalOptions options;
  options.owner = OwnershipRule{.uid = uid, .root = root.string(), .rootOwnedEntriesToo = rootOwnedEntriesToo};
  return options;
}

class RemovalOwnershipTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/ownership"};
  // The rule's root, like a sticky /tmp or a home: owned by root.
  const fs::path root = scratch.path() / "shared";
};

// Catches a rule judged only at the item (another user's entry deep inside
// removed with it), one that lets root's entries go below a shared root, one
// that refuses root's leftovers in the user's own home, and a refusal that
// takes the folders above the refused entry or stops the rest of the tree.
TEST_F(RemovalOwnershipTest, JudgesEveryEntryTheRemovalTakes) {
  struct Case {
    const char* name;
    bool ownHome;   // root's entries go too
    uid_t owner;    // of the odd entry
    bool isFolder;  // the odd entry is a folder with a file in it, else a file
    bool removed;
  };
  const Case cases[] = {
      {"own file below a shared root", false, kAlice, false, true},
      {"root's file below a shared root", false, 0, false, false},
      {"bob's file below a shared root", false, kBob, false, false},
      {"bob's folder below a shared root", false, kBob, true, false},
      {"own file in the own home", true, kAlice, false, true},
      {"root's file in the own home", true, 0, false, true},
      {"root's folder in the own home", true, 0, true, true},
      {"bob's file in the own home", true, kBob, false, false},
      {"bob's folder in the own home", true, kBob, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path item = root / "item";
    const fs::path odd = item / "a" / "b" / "odd";
    makeFile(item / "sibling" / "file");
    makeFile(item / "a" / "file");
    if (c.isFolder) {
      makeFile(odd / "inside");
    } else {
      makeFile(odd);
    }
    giveTreeTo(item, kAlice);
    giveTreeTo(odd, c.owner);

    const auto error = removeItemWithoutFollowingLinks(item.string(), actingFor(kAlice, root, c.ownHome));
    if (c.removed) {
      EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
      EXPECT_FALSE(entryExists(item));
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->itemPath, odd.string());
      EXPECT_EQ(error->localizedDescription(), "“odd” couldn’t be removed because you don’t own it.");
      EXPECT_TRUE(entryExists(c.isFolder ? odd / "inside" : odd));
      EXPECT_FALSE(entryExists(item / "sibling"));
      EXPECT_FALSE(entryExists(item / "a" / "file"));
    }
    fs::remove_all(root);
  }
}

// Catches a rule that judges the item by anything but its own owner: the
// user's item goes whoever owns the folders above it, another's stays even
// inside the user's own folder. This is the rule alone, as a second check in
// a process that already runs as the user (the companion's own removals,
// where the kernel refuses what the folders above forbid); the helper acts
// below shared roots with the user's credentials instead (next test).
TEST_F(RemovalOwnershipTest, JudgesTheItemItselfByItsOwner) {
  struct Case {
    const char* name;
    uid_t between;  // owner of root/between
    uid_t item;     // owner of root/between/item and all in it
    bool removed;
  };
  for (const Case& c : {Case{"own item in root's folder", 0, kAlice, true},
                        Case{"bob's item in the user's folder", kAlice, kBob, false},
                        Case{"root's item in the user's folder", kAlice, 0, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path item = root / "between" / "item";
    makeFile(item / "sub" / "file");
    giveTreeTo(root / "between", c.between);
    giveTreeTo(item, c.item);

    const auto error = removeItemWithoutFollowingLinks(item.string(), actingFor(kAlice, root, false));
    if (c.removed) {
      EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
      EXPECT_FALSE(entryExists(item));
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->refusal, NSError::Refusal::notOwnedByCaller);
      EXPECT_EQ(error->itemPath, item.string());
      EXPECT_TRUE(fs::exists(item / "sub" / "file"));
    }
    fs::remove_all(root);
  }
}

// Catches a removal with the user's credentials that does more than the
// user could: its own item in root's folder, or in a folder of another user
// that is no longer open to it, stays; the kernel, not the walk, says no.
TEST_F(RemovalOwnershipTest, WithTheUsersCredentialsTheFoldersAboveDecide) {
  struct Case {
    const char* name;
    uid_t between;  // owner of root/between
    mode_t mode;    // of root/between
    bool removed;
  };
  for (const Case& c : {Case{"own item in root's folder", 0, 0755, false},
                        Case{"own item in bob's folder, no longer open", kBob, 0755, false},
                        Case{"own item in bob's sticky folder", kBob, 01777, true},
                        Case{"own item in bob's open folder", kBob, 0777, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path item = root / "between" / "item";
    makeFile(item / "sub" / "file");
    giveTreeTo(root / "between", c.between);
    giveTreeTo(item, kAlice);
    ASSERT_EQ(::chmod((root / "between").c_str(), c.mode), 0);

    RemovalOptions options;
    options.actAs = posix::Credentials{kAlice, kAlice, {}};
    const auto error = removeItemWithoutFollowingLinks(item.string(), options);
    EXPECT_EQ(!error.has_value(), c.removed) << (error ? error->localizedDescription() : "removed");
    // What the item holds is the user's to empty, as `rm -rf` would.
    EXPECT_EQ(entryExists(item), !c.removed);
    fs::remove_all(root);
  }
}

// Catches a rule that lets an item outside the rule's root, or the root
// itself, through: the root is never the user's to remove.
TEST_F(RemovalOwnershipTest, RefusesTheRootAndWhatLiesOutsideIt) {
  makeFile(root / "x");
  makeFile(scratch.path() / "elsewhere" / "x");
  giveTreeTo(root, kAlice);
  giveTreeTo(scratch.path() / "elsewhere", kAlice);
  for (const fs::path& path : {root, scratch.path() / "elsewhere" / "x", scratch.path() / "sharedx"}) {
    SCOPED_TRACE(path);
    const auto error = removeItemWithoutFollowingLinks(path.string(), actingFor(kAlice, root, true));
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
    fs::path mine;  // swapped with `theirs`
    fs::path theirs;
    fs::path request;
  };
  const fs::path parent = root / "parent";
  for (const Case& c : {Case{"folder on the way", root / "mine", root / "theirs", root / "mine" / "cache"},
                        Case{"the item itself", parent / "cache", parent / "theirs", parent / "cache"}}) {
    SCOPED_TRACE(c.name);
    makeDirectory(parent);
    makeFile(c.mine / "cache" / "file");
    giveTreeTo(c.mine, kAlice);
    makeFile(c.theirs / "cache" / "canary");
    giveTreeTo(c.theirs, kBob);
    const auto isBobs = [](const fs::path& path) {
      struct stat info {};
      return ::lstat(path.c_str(), &info) == 0 && info.st_uid == kBob;
    };
    // Alice's side, wherever it stands, is laid out again while nothing moves.
    const auto refillAlices = [&] {
      for (const fs::path& path : {c.mine, c.theirs}) {
        if (isBobs(path)) continue;
        makeFile(path / "cache" / "file");
        giveTreeTo(path, kAlice);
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
      (void)removeItemWithoutFollowingLinks(c.request.string(), actingFor(kAlice, root, false));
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
}  // namespace removal
