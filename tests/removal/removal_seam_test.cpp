// Swaps and failures at the removal's seam, the moment between reading or
// looking at an entry and acting on it: the walk's safety must hold at each
// of its open and unlink steps, whatever stands there by then. Runs in a
// private root (tests/support), so /tmp here is a private tmpfs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "removal/link_safe_removal.h"
#include "tests/support/file_tree.h"

namespace removal {
namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::giveTreeTo;
using testsupport::openDescriptorCount;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::makeLink;

constexpr uid_t kAlice = 1000;
constexpr uid_t kBob = 1001;

size_t threadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class RemovalSeamTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/seam"};
  const fs::path top = scratch.path() / "top";
  const fs::path item = top / "item";
  const fs::path canaries = scratch.path() / "canaries";
  const fs::path aside = scratch.path() / "aside";

  void SetUp() override {
    makeFile(canaries / "keep");
    makeFile(canaries / "sub" / "keep");
    makeDirectory(aside);
  }
  void expectCanariesKept() {
    EXPECT_TRUE(fs::exists(canaries / "keep"));
    EXPECT_TRUE(fs::exists(canaries / "sub" / "keep"));
  }
};

// What a swap does to the entry `name` in the directory open as `directory`,
// with entries it creates given to `uid`.
using Swap = std::function<void(int directory, const char* name, uid_t uid)>;

void moveAside(int directory, const char* name, const fs::path& aside) {
  static int moved = 0;
  const std::string to = (aside / std::to_string(moved++)).string();
  ASSERT_EQ(::renameat(directory, name, AT_FDCWD, to.c_str()), 0) << name << ": " << std::strerror(errno);
}

// Catches each way a walk can be led outside the item when an entry changes
// between being read and being acted on: a folder opened without O_NOFOLLOW
// (the canaries emptied through the link), a link or file met where a folder
// was read that is not unlinked as itself (the item left behind), a folder
// met where a file was read that is not descended into, a component on the
// way down followed through a link, and a folder reopened by name that is
// not checked to be the same one. For root's removals and a user's.
TEST_F(RemovalSeamTest, EntrySwappedAtEachStepNeverLeadsOutside) {
  struct Case {
    const char* name;
    RemovalStep step;
    const char* entry;  // the step's entry the swap waits for
    Swap swap;
    bool itemRemoved;
    size_t descriptorBudget = kDefaultRemovalDescriptors;
  };
  const auto linkToCanaries = [&](int directory, const char* name, uid_t uid) {
    moveAside(directory, name, aside);
    ASSERT_EQ(::symlinkat(canaries.c_str(), directory, name), 0);
    ASSERT_EQ(::fchownat(directory, name, uid, uid, AT_SYMLINK_NOFOLLOW), 0);
  };
  const Case cases[] = {
      {"folder swapped for a link to the canaries", RemovalStep::openDirectory, "dir", linkToCanaries, true},
      {"folder swapped for a file", RemovalStep::openDirectory, "dir",
       [&](int directory, const char* name, uid_t uid) {
         moveAside(directory, name, aside);
         const int fd = ::openat(directory, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::fchown(fd, uid, uid), 0);
         ::close(fd);
       },
       true},
      {"file swapped for a link to a canary", RemovalStep::unlinkEntry, "file",
       [&](int directory, const char* name, uid_t uid) {
         moveAside(directory, name, aside);
         ASSERT_EQ(::symlinkat((canaries / "keep").c_str(), directory, name), 0);
         ASSERT_EQ(::fchownat(directory, name, uid, uid, AT_SYMLINK_NOFOLLOW), 0);
       },
       true},
      {"file swapped for a folder", RemovalStep::unlinkEntry, "file",
       [&](int directory, const char* name, uid_t uid) {
         moveAside(directory, name, aside);
         ASSERT_EQ(::mkdirat(directory, name, 0755), 0);
         ASSERT_EQ(::fchownat(directory, name, uid, uid, AT_SYMLINK_NOFOLLOW), 0);
       },
       true},
      {"component on the way swapped for a link", RemovalStep::descend, "top", linkToCanaries, false},
      {"emptied folder swapped for a link", RemovalStep::removeDirectory, "sub", linkToCanaries, false},
      // With two descriptors the item is closed while its folders are
      // emptied, and reopened by name to remove the last of them.
      {"folder closed for the budget and replaced before it is reopened", RemovalStep::removeDirectory, "wide",
       [&](int, const char*, uid_t uid) {
         ASSERT_EQ(::rename(item.c_str(), (aside / "item").c_str()), 0);
         makeDirectory(item / "dir");  // an empty folder of the same name: rmdir would take it
         giveTreeTo(item, uid);
       },
       false, 2},
  };
  for (const uid_t uid : {uid_t{0}, kAlice}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (uid == 0 ? ", for root" : ", for a user"));
      makeFile(item / "dir" / "sub" / "file");
      makeFile(item / "dir" / "file");
      makeFile(item / "file");
      makeDirectory(item / "dir" / "wide");
      giveTreeTo(item, uid);

      RemovalOptions options;
      if (uid != 0) options.owner = OwnershipRule{.uid = uid, .root = scratch.path().string(), .rootOwnedEntriesToo = false};
      options.descriptorBudget = c.descriptorBudget;
      options.workers = 1;
      bool swapped = false;
      options.seam = [&](RemovalStep step, int directory, const char* name) {
        if (swapped || step != c.step || std::strcmp(name, c.entry) != 0) return;
        swapped = true;
        c.swap(directory, name, uid);
      };
      const auto error = removeItemWithoutFollowingLinks(item.string(), options);
      EXPECT_TRUE(swapped);
      EXPECT_EQ(!error.has_value(), c.itemRemoved) << (error ? error->localizedDescription() : "no error");
      if (c.itemRemoved) {
        EXPECT_FALSE(entryExists(item));
      }
      if (c.step == RemovalStep::descend) {
        EXPECT_TRUE(error && error->symbolicLinkInPath);
        size_t kept = 0;  // the real folders, moved aside, hold the whole item
        for (const auto& entry : fs::recursive_directory_iterator(aside)) kept += entry.path().filename() == "file";
        EXPECT_EQ(kept, 3U);
      }
      expectCanariesKept();
      if (c.descriptorBudget == 2) {
        EXPECT_TRUE(entryExists(item / "dir")) << "the impostor's folder was removed";
      }

      std::error_code ignored;
      fs::remove(top, ignored);  // a link left by the swap
      fs::remove_all(top, ignored);
      fs::remove_all(aside, ignored);
      makeDirectory(aside);
    }
  }
}

// Catches a failure that throws in a worker or in the calling thread and
// takes the process down (std::terminate), leaves threads running or
// descriptors open, or is reported as anything but the removal's failure.
TEST_F(RemovalSeamTest, ThrowAtTheSeamFailsTheRemovalAndTheProcessGoesOn) {
  struct Case {
    const char* name;
    bool inCallingThread;
    std::function<void()> fail;
    const char* because;
  };
  const Case cases[] = {
      {"worker, an error", false, [] { throw std::runtime_error("injected"); },
       "because the removal stopped on an internal error."},
      {"worker, out of memory", false, [] { throw std::bad_alloc(); }, "because there is not enough memory."},
      {"calling thread, an error", true, [] { throw std::runtime_error("injected"); },
       "because the removal stopped on an internal error."},
      {"calling thread, out of memory", true, [] { throw std::bad_alloc(); }, "because there is not enough memory."},
  };
  const auto layOut = [&] {
    for (int branch = 0; branch < 40; ++branch) {
      makeFile(item / ("branch" + std::to_string(branch)) / "a" / "b" / "file");
    }
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layOut();
    const int descriptors = openDescriptorCount();
    const size_t threads = threadCount();
    RemovalOptions options;
    options.workers = 4;
    std::atomic<int> callerSteps = 0;
    std::atomic<bool> thrown = false;
    options.seam = [&](RemovalStep step, int, const char*) {
      if (step != RemovalStep::openDirectory) return;
      const bool inCaller = std::this_thread::get_id() == caller;
      // The other threads leave the one that throws time to take tasks.
      if (inCaller != c.inCallingThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      if (inCaller && ++callerSteps < 3) return;
      if (!thrown.exchange(true)) c.fail();
    };
    const auto error = removeItemWithoutFollowingLinks(item.string(), options);
    EXPECT_TRUE(thrown);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription(), std::string("“item” couldn’t be removed ") + c.because);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(threadCount(), threads);
    EXPECT_EQ(removeItemWithoutFollowingLinks(item.string()), std::nullopt);  // the next request is served
  }
}

// Catches a reported error that depends on which worker met its failure
// first: of two refused entries, the one earlier in the tree's depth-first,
// name-sorted order is reported even when its branch is held back.
TEST_F(RemovalSeamTest, FirstErrorIsTheEarliestInTreeOrder) {
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    for (int branch = 0; branch < 40; ++branch) makeFile(item / ("b" + std::to_string(branch)) / "file");
    makeFile(item / "a" / "x" / "theirs");
    makeFile(item / "z" / "theirs");
    giveTreeTo(item, kAlice);
    giveTreeTo(item / "a" / "x" / "theirs", kBob);
    giveTreeTo(item / "z" / "theirs", kBob);

    RemovalOptions options;
    options.owner = OwnershipRule{.uid = kAlice, .root = scratch.path().string(), .rootOwnedEntriesToo = false};
    options.workers = 4;
    options.seam = [&](RemovalStep step, int, const char* name) {
      if (step == RemovalStep::openDirectory && std::strcmp(name, "x") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };
    const auto error = removeItemWithoutFollowingLinks(item.string(), options);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->itemPath, (item / "a" / "x" / "theirs").string());
    EXPECT_TRUE(entryExists(item / "z" / "theirs"));
    fs::remove_all(item);
  }
}

}  // namespace
}  // namespace removal
