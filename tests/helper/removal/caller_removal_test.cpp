// Runs in a private root (tests/support) with accounts of its own: the
// handler acts for callers other than root, on real files they and others own.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/removal/removal_handler.h"

#include "helper/admission/caller_account.h"
#include "platform/oslog/logger.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/support/file_tree.h"
#include "tests/support/scoped_mount.h"

namespace mossgate {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::callerFor;
using testsupport::entryExists;
using testsupport::makeOwned;

struct Reply {
  bool success = false;
  std::optional<std::string> message;
  std::vector<std::string> rejected;
};

Reply removePaths(const std::vector<std::string>& paths, const Caller& caller) {
  Reply reply;
  int calls = 0;
  handleRemovePaths(paths, caller, [&](bool success, std::optional<std::string> message,
                                       std::vector<std::string> rejected) {
    ++calls;
    reply = {success, std::move(message), std::move(rejected)};
  });
  EXPECT_EQ(calls, 1);
  return reply;
}

class CallerRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(accounts_.mounted());
    oslog::setSink([](const oslog::LogRecord&) {});
    makeOwned("/Users/alice/Library/Caches/app/blob", testsupport::kAlice);
    makeOwned("/Users/bob/Library/Caches/app/blob", testsupport::kBob);
    makeOwned("/tmp/alice-entry", testsupport::kAlice);
    makeOwned("/tmp/bob-entry", testsupport::kBob);
    makeOwned("/tmp/nobody-entry", testsupport::kNoEntry);
    makeOwned("/root/.cargo/bin/cargo", 0);
    makeOwned("/home/carol/.cache/pip/wheel", testsupport::kCarol);
    makeOwned("/home/carol/.ssh/id_ed25519", testsupport::kCarol);
  }
  void TearDown() override {
    oslog::setSink(nullptr);
    std::error_code ignored;
    for (const char* top : {"/Users/alice", "/Users/bob", "/tmp/alice-entry", "/tmp/bob-entry", "/tmp/nobody-entry",
                            "/tmp/alice-dir", "/root", "/home"}) {
      fs::remove_all(top, ignored);
    }
  }

 private:
  testsupport::PrivateAccounts accounts_;
};

// Catches a caller's home taken from anywhere but its own passwd entry, a
// home of "/" or none treated as a home, and administrators recognised by
// anything but the group's membership.
TEST_F(CallerRemovalTest, ReadsHomesAndAdministratorsFromTheAccountFiles) {
  using namespace testsupport;
  EXPECT_EQ(callerHomeDirectory(callerFor(kAlice)), "/Users/alice");
  EXPECT_EQ(callerHomeDirectory(callerFor(kCarol)), "/home/carol");
  EXPECT_EQ(callerHomeDirectory(callerFor(kNoEntry)), std::nullopt);
  EXPECT_EQ(callerHomeDirectory(callerFor(kRootDirectoryHome)), std::nullopt);
  EXPECT_TRUE(isAdministrator(callerFor(kAdmin)));
  EXPECT_FALSE(isAdministrator(callerFor(kAlice)));
  EXPECT_TRUE(isAdministrator(Caller{.uid = kBob, .gid = kSudoGroup, .supplementaryGroups = {}}));
  EXPECT_EQ(admissionCallerFor(Caller::root()).homeDirectory, "/root");
}

struct CallerCase {
  const char* name;
  uid_t uid;
  std::string path;
  bool admitted;
};

// Catches a caller other than root reaching another user's home, root's home
// or /tmp as a whole, and a caller losing its own caches, its own /tmp
// entries, or (as an administrator) another user's /tmp entries.
TEST_F(CallerRemovalTest, RemovesOnlyWhatTheCallerMayRemove) {
  using namespace testsupport;
  const CallerCase cases[] = {
      {"alice's own cache", kAlice, "/Users/alice/Library/Caches/app", true},
      {"bob's cache, asked by alice", kAlice, "/Users/bob/Library/Caches/app", false},
      {"/tmp itself", kAlice, "/tmp", false},
      {"alice's /tmp entry", kAlice, "/tmp/alice-entry", true},
      {"bob's /tmp entry, asked by an administrator", kAdmin, "/tmp/bob-entry", true},
      {"root's home, asked by alice", kAlice, "/root/.cargo", false},
      {"/tmp entry of a uid without an entry", kNoEntry, "/tmp/nobody-entry", true},
      {"system caches, asked by a uid without an entry", kNoEntry, "/Library/Caches", false},
      {"carol's Linux-style home", kCarol, "/home/carol/.cache/pip", true},
      {"carol's key", kCarol, "/home/carol/.ssh/id_ed25519", false},
  };
  for (const CallerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool existed = entryExists(c.path);
    const Reply reply = removePaths({c.path}, callerFor(c.uid));
    EXPECT_EQ(reply.success, c.admitted) << reply.message.value_or("");
    if (c.admitted) {
      EXPECT_THAT(reply.rejected, IsEmpty());
      EXPECT_FALSE(entryExists(c.path));
    } else {
      EXPECT_THAT(reply.rejected, ElementsAre(c.path));
      EXPECT_EQ(entryExists(c.path), existed);
    }
  }
  // Nothing of anyone else went with them.
  EXPECT_TRUE(entryExists("/Users/bob/Library/Caches/app/blob"));
  EXPECT_TRUE(entryExists("/root/.cargo/bin/cargo"));
  EXPECT_TRUE(entryExists("/home/carol/.ssh/id_ed25519"));
}

// Catches a deletion that removes more than it may (another user's entry
// inside the caller's item in its home) or less than it should (root's
// leftovers in the caller's own home, anything for root or, below the shared
// roots, for an administrator; below them, whatever the caller's own folders
// hold, as the caller's own `rm -rf` would), and a refusal that takes the
// folder above the refused entry with it.
TEST_F(CallerRemovalTest, EveryEntryIsJudgedByOwnerLocationAndCaller) {
  using namespace testsupport;
  enum Location { ownHome, tmp, varFolders };
  struct Who {
    const char* name;
    uid_t uid;
    const char* home;
  };
  const Who callers[] = {{"root", 0, "/root"}, {"alice", kAlice, "/Users/alice"}, {"admin", kAdmin, "/Users/admin"}};
  const Who owners[] = {{"self", 0, nullptr}, {"root", 0, nullptr}, {"bob", kBob, nullptr}};
  // Both shared roots open to every user, as /tmp is: where a user may not
  // write, the kernel has the last word (as_users_own_rm_test).
  ASSERT_EQ(::chmod("/var/folders", 01777), 0);
  for (const Who& caller : callers) {
    for (const Location location : {ownHome, tmp, varFolders}) {
      for (const Who& owner : owners) {
        const uid_t entryOwner = std::string_view(owner.name) == "self" ? caller.uid : owner.uid;
        const bool sharedRoot = location != ownHome;
        const bool removed = caller.uid == 0 || entryOwner == caller.uid || entryOwner == 0 || sharedRoot;
        const std::string item = location == ownHome ? std::string(caller.home) + "/.cache/item"
                                 : location == tmp   ? "/tmp/item"
                                                     : "/var/folders/item";
        SCOPED_TRACE(std::string(caller.name) + " in " + item + ", entry of " + owner.name);
        makeOwned(item, caller.uid, false);
        makeOwned(item + "/mine", caller.uid);
        makeOwned(item + "/sub", caller.uid, false);
        makeOwned(item + "/sub/entry", entryOwner);

        const Reply reply = removePaths({item}, callerFor(caller.uid));
        EXPECT_THAT(reply.rejected, IsEmpty());
        EXPECT_EQ(reply.success, removed) << reply.message.value_or("");
        EXPECT_FALSE(entryExists(item + "/mine"));
        if (removed) {
          EXPECT_FALSE(entryExists(item));
        } else {
          EXPECT_EQ(reply.message, item + ": “entry” couldn’t be removed because you don’t own it.");
          EXPECT_TRUE(entryExists(item + "/sub/entry"));
        }
        std::error_code ignored;
        fs::remove_all(item, ignored);
      }
    }
  }
}

// Catches a deletion that walks through a mount between the location that
// admitted the item and the item (the check comparing only the item with its
// folder): a tmpfs or a bind of another folder at any level below the home
// or /tmp is a failure line naming it, with nothing inside touched, for root
// and for the user alike; a mount at the home or /tmp itself is fine.
TEST_F(CallerRemovalTest, NoMountIsCrossedBelowTheAdmittingLocation) {
  using namespace testsupport;
  using Kind = ScopedMount::Kind;
  struct Base {
    fs::path root;
    std::vector<std::string> below;  // down to the item
  };
  const Base bases[] = {{"/Users/alice", {".cache", "a", "item"}}, {"/tmp", {"d1", "d2", "item"}}};
  const fs::path elsewhere = "/srv/shared";
  for (const uid_t uid : {uid_t{0}, kAlice}) {
    for (const Base& base : bases) {
      for (size_t level = 0; level <= base.below.size(); ++level) {
        for (const Kind kind : {Kind::tmpfs, Kind::bind}) {
          fs::path mountPoint = base.root;
          for (size_t i = 0; i < level; ++i) mountPoint /= base.below[i];
          fs::path item = base.root;
          for (const std::string& name : base.below) item /= name;
          SCOPED_TRACE(std::string(kind == Kind::bind ? "bind" : "tmpfs") + " at " + mountPoint.string() + " for " +
                       std::to_string(uid));
          makeDirectory(mountPoint);
          makeDirectory(elsewhere);
          std::optional<ScopedMount> mount;
          if (mountPoint != "/tmp" || kind == Kind::tmpfs) mount.emplace(kind, mountPoint, elsewhere);
          makeOwned(item / "keep", kAlice);
          for (fs::path at = item; at != base.root; at = at.parent_path()) {
            ASSERT_EQ(::chown(at.c_str(), kAlice, kAlice), 0);
          }

          const Reply reply = removePaths({item.string()}, callerFor(uid));
          EXPECT_THAT(reply.rejected, IsEmpty());
          if (level == 0) {
            EXPECT_TRUE(reply.success) << reply.message.value_or("");
            EXPECT_FALSE(entryExists(item));
          } else {
            EXPECT_FALSE(reply.success);
            EXPECT_EQ(reply.message, item.string() + ": “" + mountPoint.filename().string() +
                                         "” couldn’t be removed because it is a mount point.");
            EXPECT_TRUE(entryExists(item / "keep"));
          }
          mount.reset();
          std::error_code ignored;
          fs::remove_all(elsewhere, ignored);
          fs::remove_all(base.root / base.below.front(), ignored);
        }
      }
    }
  }
}

}  // namespace
}  // namespace mossgate
