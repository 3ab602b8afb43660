// Runs in a private root (tests/support) with accounts of its own: the
// handler acts for callers other than root, on real files they and others own.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/removal/removal_handler.h"

#include "helper/admission/caller_account.h"
#include "platform/oslog/logger.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/support/file_tree.h"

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

// Catches an ownership rule judged on anything but what the deletion opens:
// bob's entry in /tmp is admitted for alice (admission cannot know whose it
// will be when opened) and must fail as a line of its own with nothing of it
// deleted; an entry of bob's inside alice's own /tmp directory is hers to
// remove, as a sticky /tmp allows.
TEST_F(CallerRemovalTest, OwnershipBelowAnAbsoluteRootIsJudgedByTheDeletion) {
  makeOwned("/tmp/alice-dir", testsupport::kAlice, false);
  makeOwned("/tmp/alice-dir/from-bob", testsupport::kBob);

  const Reply reply =
      removePaths({"/tmp/bob-entry", "/tmp/alice-dir/from-bob", "/tmp/alice-entry"}, callerFor(testsupport::kAlice));
  EXPECT_FALSE(reply.success);
  ASSERT_TRUE(reply.message.has_value());
  EXPECT_TRUE(reply.message->starts_with("/tmp/bob-entry: ")) << *reply.message;
  EXPECT_EQ(reply.message->find('\n'), std::string::npos) << *reply.message;
  EXPECT_THAT(reply.rejected, IsEmpty());
  EXPECT_TRUE(entryExists("/tmp/bob-entry"));
  EXPECT_FALSE(entryExists("/tmp/alice-dir/from-bob"));
  EXPECT_FALSE(entryExists("/tmp/alice-entry"));
}

}  // namespace
}  // namespace mossgate
