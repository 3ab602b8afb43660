// The helper against the real `rm -rf` of each caller. Runs in a private root
// (tests/support) with accounts of its own; `rm` runs as the caller through
// setpriv, on the same tree laid out again.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "helper/removal/removal_handler.h"

#include "platform/oslog/logger.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

namespace mossgate {
namespace {

namespace fs = std::filesystem;
using testsupport::callerFor;
using testsupport::entryExists;
using testsupport::kAdmin;
using testsupport::kAlice;
using testsupport::kBob;

struct Reply {
  bool success = false;
  std::optional<std::string> message;
  std::vector<std::string> rejected;

  bool operator==(const Reply&) const = default;
};

Reply removePaths(const std::vector<std::string>& paths, uid_t uid) {
  Reply reply;
  handleRemovePaths(paths, callerFor(uid), [&](bool success, std::optional<std::string> message,
                                               std::vector<std::string> rejected) {
    reply = {success, std::move(message), std::move(rejected)};
  });
  return reply;
}

// `rm -rf` as the user, with the groups the helper sees for it.
bool userRmRemoves(const fs::path& item, uid_t uid) {
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid)};
  const Caller caller = callerFor(uid);
  if (caller.supplementaryGroups.empty()) {
    argv.emplace_back("--clear-groups");
  } else {
    std::string groups = "--groups=";
    for (const gid_t group : caller.supplementaryGroups) groups += std::to_string(group) + ",";
    groups.pop_back();
    argv.push_back(groups);
  }
  for (const char* word : {"rm", "-rf", "--"}) argv.emplace_back(word);
  argv.push_back(item.string());
  (void)testsupport::run(argv, {.standardError = testsupport::StandardError::separate});
  return !entryExists(item);
}

void makeOwned(const fs::path& path, uid_t uid, mode_t mode, bool isFile = false) {
  testsupport::makeOwned(path, uid, isFile);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class RemovalAsUsersOwnRmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(accounts_.mounted());
    oslog::setSink([](const oslog::LogRecord&) {});
  }
  void TearDown() override {
    oslog::setSink(nullptr);
    std::error_code ignored;
    for (const char* top : {"/Users/alice", "/Users/admin", "/root", "/tmp/t", "/tmp/folder"}) {
      fs::remove_all(top, ignored);
    }
  }

 private:
  testsupport::PrivateAccounts accounts_;
};

// Catches a helper that removes more than the caller's own `rm -rf` could
// (its own entry in a folder it may not write to, another user's folder's
// contents, anything in root's private folder) or less (what the caller's
// own folder holds, whoever owns it), outside the two exceptions: root's
// leftovers in the caller's own home, and administrators below the shared
// roots.
TEST_F(RemovalAsUsersOwnRmTest, DoesWhatTheCallersOwnRmWouldDo) {
  struct Folder {
    const char* name;
    uid_t owner;  // kAlice stands for the caller
    mode_t mode;
  };
  // Where the item lies: the home's cache, /tmp itself, and folders in /tmp.
  const Folder folders[] = {
      {"own home", kAlice, 0755},
      {"/tmp", 0, 01777},
      {"bob's sticky folder", kBob, 01777},
      {"bob's open folder", kBob, 0777},
      {"bob's folder, no longer open", kBob, 0755},
      {"root's private folder", 0, 0700},
  };
  struct Who {
    const char* name;
    uid_t uid;
  };
  const Who callers[] = {{"alice", kAlice}, {"admin", kAdmin}, {"root", 0}};
  const Who owners[] = {{"self", kAlice}, {"root", 0}, {"another user", kBob}};

  for (const Who& caller : callers) {
    for (const Folder& folder : folders) {
      for (const Who& owner : owners) {
        const uid_t itemOwner = owner.uid == kAlice ? caller.uid : owner.uid;
        const uid_t folderOwner = folder.owner == kAlice ? caller.uid : folder.owner;
        const bool ownHome = std::string_view(folder.name) == "own home";
        const fs::path home = caller.uid == 0 ? fs::path("/root") : fs::path("/Users") / caller.name;
        const fs::path container = ownHome                                  ? home / ".cache"
                                   : std::string_view(folder.name) == "/tmp" ? fs::path("/tmp")
                                                                             : fs::path("/tmp/folder");
        const fs::path item = container / "t";
        SCOPED_TRACE(std::string(caller.name) + ", an item of " + owner.name + " in " + folder.name);
        const auto layOut = [&] {
          if (ownHome) {
            makeOwned(home, caller.uid, 0755);
            makeOwned(container, caller.uid, 0755);
          } else if (container != "/tmp") {
            makeOwned(container, folderOwner, folder.mode);
          }
          makeOwned(item, itemOwner, 0755);
          makeOwned(item / "file", itemOwner, 0644, /*isFile=*/true);
        };

        layOut();
        const bool rmRemoves = userRmRemoves(item, caller.uid);
        std::error_code ignored;
        fs::remove_all(container == "/tmp" ? item : container, ignored);

        layOut();
        const Reply reply = removePaths({item.string()}, caller.uid);
        const bool helperRemoves = !entryExists(item);
        // What the caller cannot look up is answered as if it were absent.
        const bool hidden = folder.mode == 0700 && folderOwner != caller.uid && caller.uid != 0 && caller.uid != kAdmin;
        EXPECT_EQ(reply.success, helperRemoves || hidden) << reply.message.value_or("");
        EXPECT_TRUE(reply.rejected.empty());

        const bool rootsLeftoverAtHome = ownHome && itemOwner == 0;
        const bool administratorBelowSharedRoot = !ownHome && caller.uid == kAdmin;
        if (rootsLeftoverAtHome || administratorBelowSharedRoot) {
          EXPECT_TRUE(helperRemoves);
        } else {
          EXPECT_EQ(helperRemoves, rmRemoves);
        }
        fs::remove_all(container == "/tmp" ? item : container, ignored);
      }
    }
  }
}

// Catches an answer that tells a caller what it cannot see for itself:
// whether something exists inside a folder it cannot search, or whether a
// link's target under root's private home does.
TEST_F(RemovalAsUsersOwnRmTest, CannotTellWhatAnUnsearchableFolderHolds) {
  makeOwned("/tmp/folder", kBob, 0755);
  makeOwned("/tmp/folder/private", kBob, 0700);
  makeOwned("/tmp/folder/private/diary.txt", kBob, 0600, /*isFile=*/true);
  makeOwned("/root", 0, 0700);
  makeOwned("/root/secret", 0, 0600, /*isFile=*/true);
  makeOwned("/tmp/folder/mine", kAlice, 0755);
  testsupport::makeLink("/root/secret", "/tmp/folder/mine/to-secret");
  testsupport::makeLink("/root/nothing", "/tmp/folder/mine/to-nothing");

  const Reply present = removePaths({"/tmp/folder/private/diary.txt"}, kAlice);
  const Reply absent = removePaths({"/tmp/folder/private/nothing.txt"}, kAlice);
  EXPECT_EQ(present, absent);
  EXPECT_TRUE(entryExists("/tmp/folder/private/diary.txt"));

  // Resolved as root, a link to an existing file under /root would be
  // refused for where it leads, and one to nothing admitted as written.
  const Reply toSecret = removePaths({"/tmp/folder/mine/to-secret"}, kAlice);
  const Reply toNothing = removePaths({"/tmp/folder/mine/to-nothing"}, kAlice);
  EXPECT_EQ(toSecret, toNothing);
  EXPECT_TRUE(entryExists("/root/secret"));
}

}  // namespace
}  // namespace mossgate
