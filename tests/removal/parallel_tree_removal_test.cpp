// Trees large enough for the removal's workers to start. Runs in a private
// root (tests/support), so /tmp here is a private tmpfs.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "removal/link_safe_removal.h"
#include "tests/support/file_tree.h"

namespace removal {

// The engine reports through Foundation's error.
using foundation::NSError;

namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::openDescriptorCount;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::makeLink;

class ParallelTreeRemovalTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/parallel"};
  const fs::path tree = scratch.path() / "tree";
  const fs::path outside = scratch.path() / "outside";

  void SetUp() override { makeFile(outside / "keep" / "file"); }
};

// Catches workers that follow links, enter a mount, lose a directory's last
// child (leaving it behind) or remove a directory before its children.
TEST_F(ParallelTreeRemovalTest, WideAndDeepTreeKeepsEveryGuarantee) {
  for (int top = 0; top < 40; ++top) {
    const fs::path branch = tree / ("branch" + std::to_string(top));
    fs::path deep = branch;
    for (int level = 0; level < 6; ++level) {
      deep /= "level" + std::to_string(level);
      for (int file = 0; file < 5; ++file) makeFile(deep / ("file" + std::to_string(file)));
    }
    makeLink(outside / "keep", deep / "link-to-directory");
    makeLink(outside / "keep" / "file", branch / "link-to-file");
    makeLink(scratch.path() / "nowhere", branch / "dangling");
  }
  const fs::path mountPoint = tree / "branch7" / "level0" / "level1" / "mounted";
  makeDirectory(mountPoint);
  ASSERT_EQ(::mount(outside.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

  const auto error = removeItemWithoutFollowingLinks(tree.string());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->itemPath, mountPoint.string());
  EXPECT_EQ(error->refusal, NSError::Refusal::mountPoint);
  EXPECT_TRUE(fs::exists(mountPoint / "keep" / "file"));
  ASSERT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);

  // Only the mount point and the folders holding it are left.
  std::vector<fs::path> left;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) left.push_back(entry.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{tree / "branch7", tree / "branch7" / "level0",
                                         tree / "branch7" / "level0" / "level1", mountPoint}));
  EXPECT_TRUE(fs::exists(outside / "keep" / "file"));
}

// Catches a walk that holds a descriptor per directory of a branch (a deep
// tree then fails or exhausts the process), or leaks one: with the process
// allowed only a few more descriptors than it holds, a tree deeper than that
// is still removed, and everything opened is closed. Runs in a child so the
// lowered limit stays there.
TEST_F(ParallelTreeRemovalTest, DeepTreeIsRemovedWithFewDescriptors) {
  fs::path deep = tree;
  for (int level = 0; level < 64; ++level) {
    deep /= "d";
    makeFile(deep / "file");
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int before = openDescriptorCount();
    const rlimit low{static_cast<rlim_t>(before + 6), static_cast<rlim_t>(before + 6)};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
    // One thread: under the sanitizers a thread that cannot start (which
    // the removal copes with) is reported as a fault of the C++ library.
    RemovalOptions options;
    options.workers = 1;
    options.directoryClosers = 0;
    const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
    ::_exit(!error.has_value() && openDescriptorCount() == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(entryExists(tree));
}

// Catches a walk whose descriptors follow the tree's shape rather than its
// budget: a wide and deep tree is removed while the removal never holds more
// directories open than the budget allows, counted at every step it takes.
TEST_F(ParallelTreeRemovalTest, WideAndDeepTreeStaysWithinTheDescriptorBudget) {
  testsupport::makeBranches(tree, 12, 12);
  RemovalOptions options;
  options.descriptorBudget = 6;
  options.workers = 3;
  const int before = openDescriptorCount();
  std::atomic<int> most = 0;
  options.seam = [&](RemovalStep, int, const char*) {
    const int open = openDescriptorCount() - before;
    int seen = most.load();
    while (open > seen && !most.compare_exchange_weak(seen, open)) {
    }
  };
  const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
  EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
  EXPECT_FALSE(entryExists(tree));
  // The budget, plus the walk-down's two O_PATH descriptors.
  EXPECT_LE(most.load(), 6 + 2);
  EXPECT_EQ(openDescriptorCount(), before);
}

// Catches a removal that closes a directory before removing it. Its blocks
// are freed when the last reference goes, which on a disk that discards
// freed blocks waits on the disk; inside the removal that wait holds the
// parent's lock and the removals of its siblings queue behind it. With
// room in the budget, every directory is still open when it is removed;
// none is removed while a subdirectory is still being closed (the removal
// would spin until the close is done); and every descriptor is closed by
// the end.
TEST_F(ParallelTreeRemovalTest, DirectoriesAreRemovedWhileStillOpen) {
  testsupport::makeBranches(tree, 40, 3);
  const auto isOpenHere = [](const struct stat& wanted) {
    for (int fd = 0; fd < 1024; ++fd) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) return true;
    }
    return false;
  };
  // Removed directories below `path` that a descriptor still holds.
  const auto removedButOpenBelow = [](const std::string& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
      const std::string target = fs::read_symlink(entry.path(), error).string();
      count += target.starts_with(path + "/") && target.ends_with(" (deleted)") ? 1 : 0;
    }
    return count;
  };
  const int before = openDescriptorCount();
  std::atomic<int> removed = 0;
  std::atomic<int> closedFirst = 0;
  std::atomic<int> removedBeforeSubdirectoriesClosed = 0;
  RemovalOptions options;
  options.directoryClosers = 2;
  options.descriptorBudget = 256;  // room for every folder: none is closed to make room
  options.seam = [&](RemovalStep step, int directory, const char* name) {
    struct stat info {};
    if (step != RemovalStep::removeDirectory || ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    ++removed;
    if (!isOpenHere(info)) ++closedFirst;
    const fs::path self = fs::read_symlink("/proc/self/fd/" + std::to_string(directory)) / name;
    if (removedButOpenBelow(self.string()) > 0) ++removedBeforeSubdirectoriesClosed;
  };
  const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
  EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
  EXPECT_FALSE(entryExists(tree));
  EXPECT_EQ(removed.load(), 40 * 4 + 1);  // every folder, and the tree itself
  EXPECT_EQ(closedFirst.load(), 0);
  EXPECT_EQ(removedBeforeSubdirectoriesClosed.load(), 0);
  EXPECT_EQ(openDescriptorCount(), before);
}

// Catches a walk that reads a whole folder before acting on it, or loses
// entries when it reads in batches while removing: a folder of 50 000 files
// and 1 000 folders goes completely.
TEST_F(ParallelTreeRemovalTest, LargeFolderIsRemovedInBatches) {
  makeDirectory(tree);
  for (int i = 0; i < 50'000; ++i) {
    const std::string name = (tree / ("entry-with-a-long-name-" + std::to_string(i))).string();
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  for (int i = 0; i < 1'000; ++i) makeFile(tree / ("folder" + std::to_string(i)) / "file");
  const auto error = removeItemWithoutFollowingLinks(tree.string());
  EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
  EXPECT_FALSE(entryExists(tree));
}

// Catches a big folder whose files go a read's batch at a time in their own
// inode order (on a disk each batch dirties the inode table all over
// again), and a folder whose subfolders are met twice, or not at all, once
// its files have gone in inode windows. The files are renamed in a
// shuffled order, so that the folder reads in an order unlike their inode
// numbers, in about seven reads.
TEST_F(ParallelTreeRemovalTest, BigFolderLosesItsFilesInInodeOrderAcrossReads) {
  makeDirectory(tree);
  const std::string longName(150, 'x');
  constexpr int kFiles = 40'000;
  std::vector<int> order(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    order[i] = i;
    const std::string name = (tree / ("new-" + std::to_string(i))).string();
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  std::shuffle(order.begin(), order.end(), std::mt19937{7});
  for (const int i : order) {
    const fs::path from = tree / ("new-" + std::to_string(i));
    ASSERT_EQ(::rename(from.c_str(), (tree / (longName + std::to_string(i))).c_str()), 0);
  }
  for (int i = 0; i < 300; ++i) makeFile(tree / ("folder" + std::to_string(i)) / "file");
  struct stat top {};
  ASSERT_EQ(::stat(tree.c_str(), &top), 0);

  std::mutex lock;
  std::vector<ino_t> unlinked;  // the folder's own files, in the order they went
  std::map<std::string, int> opened;
  RemovalOptions options;
  options.inodeWindowFiles = 1'000;
  options.seam = [&](RemovalStep step, int directory, const char* name) {
    struct stat folder {};
    struct stat entry {};
    if (::fstat(directory, &folder) != 0 || folder.st_ino != top.st_ino) return;
    const std::lock_guard guard(lock);
    if (step == RemovalStep::openDirectory) ++opened[name];
    if (step == RemovalStep::unlinkEntry && ::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      unlinked.push_back(entry.st_ino);
    }
  };
  const auto error = removeItemWithoutFollowingLinks(tree.string(), options);
  EXPECT_EQ(error, std::nullopt) << error->localizedDescription();
  EXPECT_FALSE(entryExists(tree));

  ASSERT_EQ(unlinked.size(), size_t{kFiles});
  // The first read's batch in its order, then every other file in one.
  size_t descents = 0;
  for (size_t i = 1; i < unlinked.size(); ++i) descents += unlinked[i] < unlinked[i - 1] ? 1 : 0;
  EXPECT_LE(descents, 1U);
  EXPECT_EQ(opened.size(), 300U);
  for (const auto& [name, times] : opened) EXPECT_EQ(times, 1) << name;
}

// Catches a depth limit reported as anything but depth, or a walk that opens
// more levels than the limit allows.
TEST_F(ParallelTreeRemovalTest, TreeDeeperThanTheLimitFailsAndKeepsItsBottom) {
  fs::path deep = tree;
  for (int level = 0; level < 520; ++level) deep /= "d";
  makeFile(deep / "bottom");
  const auto error = removeItemWithoutFollowingLinks(tree.string());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->refusal, NSError::Refusal::nestedTooDeeply);
  EXPECT_EQ(error->localizedDescription(), "“d” couldn’t be removed because it is nested too deeply.");
  EXPECT_TRUE(fs::exists(deep / "bottom"));
}

}  // namespace
}  // namespace removal
