// The removal's guards against hangs, lost work and stray descriptors. Runs
// in a private root (tests/support), so /tmp here is a private tmpfs. A walk
// that could hang without its guard runs in a child process that is killed
// past a deadline far beyond its normal time: a hang fails the test instead
// of stalling the suite.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "removal/link_safe_removal.h"
#include "tests/support/file_tree.h"

namespace removal {

// The engine reports through Foundation's error.
using foundation::NSError;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::entryExists;
using testsupport::giveTreeTo;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::openDescriptorCount;

constexpr uid_t kAlice = 1000;
constexpr uid_t kBob = 1001;

// Runs `walk` in a child process. True when it returned true before the
// deadline; a child still running then is killed.
bool finishesInTime(const std::function<bool()>& walk, std::chrono::seconds deadline = 60s) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(walk() ? 0 : 1);
  for (auto waited = 0ms; waited < deadline; waited += 10ms) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(child, SIGKILL);
  (void)::waitpid(child, nullptr, 0);
  ADD_FAILURE() << "the walk did not finish within " << deadline.count() << " s";
  return false;
}

class RemovalGuardTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/guards"};
  const fs::path tree = scratch.path() / "tree";
};

// Catches a stop that leaves a folder behind in the list of idle ones after
// its task is dropped (closing a freed folder's descriptor number, which may
// by then be anyone's), a pin or a place in the budget lost to an exception
// (the other workers wait for it for ever), and any descriptor left open.
// A throw at each step of the walk in turn, with a budget so small that
// folders are closed and reopened all the time; the sanitizers see the rest.
TEST_F(RemovalGuardTest, AStopAtAnyStepLeavesNothingDangling) {
  const RemovalStep steps[] = {RemovalStep::openDirectory, RemovalStep::unlinkEntry, RemovalStep::removeDirectory,
                               RemovalStep::judgeEntry};
  int runs = 0;
  for (const RemovalStep step : steps) {
    for (int at = 1; at <= 25; ++at) {
      SCOPED_TRACE("throw at call " + std::to_string(at) + " of step " + std::to_string(static_cast<int>(step)));
      testsupport::makeBranches(tree, 12, 4);
      giveTreeTo(tree, kAlice);
      const bool ok = finishesInTime([&] {
        const int before = openDescriptorCount();
        RemovalOptions options;
        options.descriptorBudget = 4;
        options.workers = 2;
        options.owner = OwnershipRule{.uid = kAlice, .root = scratch.path().string(), .rootOwnedEntriesToo = true};
        std::atomic<int> calls = 0;
        options.seam = [&](RemovalStep now, int, const char*) {
          if (now == step && ++calls == at) throw std::runtime_error("injected");
        };
        const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
        const bool stopped = calls < at || (error && error->refusal == NSError::Refusal::stopped);
        return stopped && openDescriptorCount() == before;
      });
      EXPECT_TRUE(ok);
      ++runs;
      fs::remove_all(tree);
    }
  }
  EXPECT_EQ(runs, 100);
}

// Catches the guards that keep a small budget from dead-locking: more
// workers than half the budget (each holds two), and a worker that reopens
// its parent while still holding its own folder's place.
TEST_F(RemovalGuardTest, ManyWorkersOnASmallBudgetFinish) {
  for (const size_t budget : {size_t{2}, size_t{4}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    testsupport::makeBranches(tree, 40, 6);
    EXPECT_TRUE(finishesInTime([&] {
      RemovalOptions options;
      options.descriptorBudget = budget;
      options.workers = 8;
      options.directoryClosers = 0;
      return !removeItemWithoutFollowingLinks(tree.string(), options).has_value();
    }));
    EXPECT_FALSE(entryExists(tree));
    std::error_code ignored;
    fs::remove_all(tree, ignored);
  }
}

// Catches two workers reopening the same folder at once (the second's
// descriptor replacing, and closing, the first's while it is in use): many
// folders share each parent, and a budget far below the tree's folders has
// parents closed and reopened all the time.
TEST_F(RemovalGuardTest, FoldersReopenedByManyWorkersAtOnceStayUsable) {
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (int top = 0; top < 8; ++top) {
      for (int sub = 0; sub < 60; ++sub) {
        makeFile(tree / ("top" + std::to_string(top)) / ("sub" + std::to_string(sub)) / "file");
      }
    }
    RemovalOptions options;
    options.descriptorBudget = 8;
    options.workers = 4;
    const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
    EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
    EXPECT_FALSE(entryExists(tree));
    std::error_code ignored;
    fs::remove_all(tree, ignored);
  }
}

// Catches a big folder emptied only in part: a pass that hands out a whole
// read's worth of folders at once, one that reads a folder again from the
// start after it was cut short (meeting the same refused folders each time
// and never the rest), one that gives up when a pass removed nothing, and
// one that reads again for ever while nothing more can go. Another user's
// folders come first in the folder, the user's own last.
TEST_F(RemovalGuardTest, FoldersListedAfterManyRefusedOnesAreRemoved) {
  // More than one read's worth (a mebibyte) of another user's folders,
  // listed before the user's own. A tmpfs lists a folder's entries in the
  // order they were made, or in the reverse order: whichever it is here,
  // the user's own are made so that they come last.
  constexpr int kTheirs = 30'000;
  const auto theirs = [&](int i) {
    std::string number = std::to_string(i);
    return tree / ("bobs-folder-" + std::string(5 - number.size(), '0') + number);
  };
  const auto layOut = [&](bool ownFirst) {
    makeDirectory(tree);
    const auto makeOwn = [&] {
      for (int i = 0; i < 5; ++i) makeFile(tree / ("own" + std::to_string(i)) / "file");
    };
    if (ownFirst) makeOwn();
    for (int i = 0; i < kTheirs; ++i) ASSERT_EQ(::mkdir(theirs(i).c_str(), 0755), 0);
    if (!ownFirst) makeOwn();
    giveTreeTo(tree, kAlice);
    for (int i = 0; i < kTheirs; ++i) ASSERT_EQ(::chown(theirs(i).c_str(), kBob, kBob), 0);
  };
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree)) names.push_back(entry.path().filename().string());
    return names;
  };
  std::vector<std::string> listed;
  bool ownFirst = false;
  for (const bool candidate : {false, true}) {
    fs::remove_all(tree);
    layOut(ownFirst = candidate);
    listed = listing();
    if (listed.front().starts_with("bobs-folder-")) break;
  }
  ASSERT_EQ(listed.size(), kTheirs + 5U);
  ASSERT_TRUE(listed.front().starts_with("bobs-folder-") && listed.back().starts_with("own"));
  // A walk takes a pass's folders in inode order, last handed out first.
  // Renamed in turn, bob's folders are listed in or against the order of
  // their inodes (as the own ones were made): so that a pass limited to the
  // first 256 listed shows, the first listed must have the lowest inodes.
  const auto inodeOf = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  if (inodeOf(tree / listed.front()) > inodeOf(tree / listed[1])) {
    for (int step = 0; step < kTheirs; ++step) {
      const int i = ownFirst ? kTheirs - 1 - step : step;
      const fs::path renamed = theirs(i).string() + "r";
      ASSERT_EQ(::rename(theirs(i).c_str(), renamed.c_str()), 0);
      ASSERT_EQ(::rename(renamed.c_str(), theirs(i).c_str()), 0);
    }
    listed = listing();
  }
  ASSERT_LT(inodeOf(tree / listed.front()), inodeOf(tree / listed[1]));
  ASSERT_TRUE(listed.back().starts_with("own"));

  // A pass hands out at most 256 folders: the walk, which takes the last
  // handed out first, starts among the first 256 the folder lists.
  const std::set<std::string> firstListed(listed.begin(), listed.begin() + 256);
  EXPECT_TRUE(finishesInTime([&] {
    RemovalOptions options;
    options.owner = OwnershipRule{.uid = kAlice, .root = scratch.path().string(), .rootOwnedEntriesToo = false};
    std::mutex seen;
    std::optional<std::string> firstOpened;
    options.seam = [&](RemovalStep step, int, const char* name) {
      const std::lock_guard lock(seen);
      if (step == RemovalStep::openDirectory && !firstOpened && std::string_view(name) != "tree") firstOpened = name;
    };
    const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
    return error && error->refusal == NSError::Refusal::notOwnedByCaller && error->itemPath == theirs(0).string() &&
           firstOpened && firstListed.contains(*firstOpened);
  }));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(entryExists(tree / ("own" + std::to_string(i)))) << i;
  EXPECT_TRUE(entryExists(theirs(kTheirs - 1)));
}

// Catches a walk that, acting for a user, unlinks an entry that became a
// folder after it was read instead of emptying it and judging what it holds.
TEST_F(RemovalGuardTest, AnEntryThatBecameAFolderIsEmptiedAndJudged) {
  for (const uid_t inside : {kAlice, kBob}) {
    SCOPED_TRACE("the new folder holds a file of " + std::to_string(inside));
    makeFile(tree / "entry");
    giveTreeTo(tree, kAlice);
    RemovalOptions options;
    options.owner = OwnershipRule{.uid = kAlice, .root = scratch.path().string(), .rootOwnedEntriesToo = true};
    options.workers = 1;
    options.seam = [&](RemovalStep step, int directory, const char* name) {
      if (step != RemovalStep::judgeEntry || std::strcmp(name, "entry") != 0) return;
      ASSERT_EQ(::unlinkat(directory, name, 0), 0);
      ASSERT_EQ(::mkdirat(directory, name, 0755), 0);
      const fs::path folder = tree / "entry";
      makeFile(folder / "file");
      giveTreeTo(folder, kAlice);
      giveTreeTo(folder / "file", inside);
    };
    const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
    if (inside == kAlice) {
      EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
      EXPECT_FALSE(entryExists(tree));
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->itemPath, (tree / "entry" / "file").string());
      EXPECT_TRUE(entryExists(tree / "entry" / "file"));
    }
    std::error_code ignored;
    fs::remove_all(tree, ignored);
  }
}

// Catches workers that go on after the walk stopped: once one worker fails,
// another halfway through a big folder stops at its next entry instead of
// emptying the folder.
TEST_F(RemovalGuardTest, OtherWorkersStopWhenOneFails) {
  for (int i = 0; i < 40; ++i) makeFile(tree / ("small" + std::to_string(i)) / "file");
  makeFile(tree / "trigger" / "file");
  for (int i = 0; i < 2000; ++i) makeFile(tree / "big" / ("f" + std::to_string(i)));
  const auto folderOf = [](int directory) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(directory)).filename().string();
  };
  std::atomic<bool> held = false;
  std::atomic<bool> thrown = false;
  RemovalOptions options;
  options.workers = 2;
  // The worker that meets the big folder waits in it until the other has
  // failed in the trigger folder, which waits for it to be there; then it
  // goes on.
  const auto waitFor = [](const std::atomic<bool>& flag) {
    for (int waited = 0; !flag && waited < 10'000; ++waited) std::this_thread::sleep_for(1ms);
  };
  options.seam = [&](RemovalStep step, int directory, const char*) {
    if (step != RemovalStep::unlinkEntry) return;
    const std::string folder = folderOf(directory);
    if (folder == "big" && !held.exchange(true)) {
      waitFor(thrown);
      std::this_thread::sleep_for(200ms);  // for the failing worker to stop the walk
    } else if (folder == "trigger") {
      waitFor(held);
      thrown = true;
      throw std::runtime_error("injected");
    }
  };
  const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->refusal, NSError::Refusal::stopped);
  if (!thrown || !held) GTEST_SKIP() << "the two workers did not meet both folders";
  size_t left = 0;
  for (const auto& entry : fs::directory_iterator(tree / "big")) left += entry.is_regular_file() ? 1 : 0;
  EXPECT_GT(left, 1900U);
}

// Catches the guard that keeps "/" itself from ever being removed, however
// it is spelt: nothing is looked at, the request fails.
TEST(RemovalOfTheRoot, IsRefusedBeforeAnythingIsTouched) {
  for (const char* path : {"/", "//", "/.", "/./"}) {
    SCOPED_TRACE(path);
    bool touched = false;
    RemovalOptions options;
    options.seam = [&](RemovalStep, int, const char*) { touched = true; };
    const auto error = removeItemWithoutFollowingLinks(path, options);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EPERM);
    EXPECT_FALSE(touched);
  }
}

}  // namespace
}  // namespace removal
