// Runs in a private root (tests/support), so /tmp here is a private tmpfs.

#include "platform/foundation/link_safe_removal.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/ns_file_manager.h"
#include "tests/support/file_tree.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::makeLink;

class LinkSafeRemovalTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/removal"};
  const fs::path root = scratch.path();
  const fs::path outside = root / "outside";

  void SetUp() override {
    makeFile(outside / "keep.txt");
    makeFile(outside / "sub" / "keep.txt");
  }
  void expectOutsideUntouched() {
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep.txt"));
  }
};

// Catches a removal that follows links inside the tree (deleting their
// targets) or leaves links, dangling ones included, behind.
TEST_F(LinkSafeRemovalTest, RemovesTreeAndLinksWithoutFollowingThem) {
  const fs::path tree = root / "cache";
  makeFile(tree / "a" / "b" / "c" / "file");
  makeFile(tree / "top");
  makeLink(outside, tree / "a" / "to-outside-dir");
  makeLink(outside / "keep.txt", tree / "a" / "b" / "to-outside-file");
  makeLink(root / "nowhere", tree / "dangling");
  makeDirectory(tree / "empty");

  EXPECT_EQ(removeItemWithoutFollowingLinks(tree.string()), std::nullopt);
  EXPECT_FALSE(entryExists(tree));
  expectOutsideUntouched();
}

// Catches a removal that re-resolves the path string: a directory component
// swapped for a link after the path was admitted must not lead it outside.
TEST_F(LinkSafeRemovalTest, ComponentSwappedForLinkFailsAndTouchesNothing) {
  makeFile(root / "cache" / "sub" / "file");
  fs::rename(root / "cache", root / "cache.moved");
  makeLink(outside, root / "cache");

  const auto error = removeItemWithoutFollowingLinks((root / "cache" / "sub").string());
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->symbolicLinkInPath);
  EXPECT_EQ(error->localizedDescription(),
            "“sub” couldn’t be removed because a folder in its path was replaced by a symbolic link.");
  expectOutsideUntouched();
  EXPECT_TRUE(fs::exists(root / "cache.moved" / "sub" / "file"));
}

// Catches a removal that deletes the target of the item itself when the item
// was swapped for a link: only the link goes.
TEST_F(LinkSafeRemovalTest, ItemSwappedForLinkRemovesOnlyTheLink) {
  makeLink(outside, root / "item");
  EXPECT_EQ(removeItemWithoutFollowingLinks((root / "item").string()), std::nullopt);
  EXPECT_FALSE(entryExists(root / "item"));
  expectOutsideUntouched();
}

// Catches a removal that stops at the first error instead of carrying on
// with the rest of the tree, or that reports success after a failure.
TEST_F(LinkSafeRemovalTest, KeepsGoingPastAnErrorAndReportsIt) {
  const fs::path tree = root / "tree";
  makeDirectory(tree / "a-mount");
  makeFile(tree / "b" / "file");
  makeFile(tree / "c");
  ASSERT_EQ(::mount("inner", (tree / "a-mount").c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  makeFile(tree / "a-mount" / "inside");

  const auto error = removeItemWithoutFollowingLinks(tree.string());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, EBUSY);
  EXPECT_EQ(error->itemPath, (tree / "a-mount").string());
  EXPECT_FALSE(entryExists(tree / "b"));
  EXPECT_FALSE(entryExists(tree / "c"));
  EXPECT_FALSE(entryExists(tree / "a-mount" / "inside"));
  (void)::umount((tree / "a-mount").c_str());
}

// Catches removal of the root directory or of paths it cannot act on safely.
TEST(LinkSafeRemoval, RefusesRootRelativeAndParentSteps) {
  using namespace std::string_view_literals;
  for (const std::string_view path : {"/"sv, "//"sv, "relative/x"sv, "/tmp/../etc"sv, "/tmp/a\0b"sv, ""sv}) {
    SCOPED_TRACE(path);
    const auto error = removeItemWithoutFollowingLinks(path);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->code == EINVAL || error->code == EPERM);
  }
  EXPECT_TRUE(fs::exists("/usr"));
}

// Catches an existence test that does not follow links, or that gives up on
// paths longer than PATH_MAX.
TEST_F(LinkSafeRemovalTest, FileExistsFollowsLinksAndHandlesLongPaths) {
  const NSFileManager& files = NSFileManager::defaultManager();
  makeLink(root / "nowhere", root / "dangling");
  makeLink(outside, root / "alive");
  EXPECT_FALSE(files.fileExistsAtPath((root / "dangling").string()));
  EXPECT_TRUE(files.fileExistsAtPath((root / "alive" / "keep.txt").string()));

  fs::path deep = root / "deep";
  const std::string segment(200, 'd');
  while (deep.string().size() <= PATH_MAX) deep /= segment;
  // create_directories works relative to each level, so build it by chdir.
  fs::create_directories(root / "deep");
  const fs::path original = fs::current_path();
  fs::current_path(root / "deep");
  for (size_t i = 0; i < (deep.string().size() - (root / "deep").string().size()) / (segment.size() + 1); ++i) {
    fs::create_directory(segment);
    fs::current_path(segment);
  }
  fs::current_path(original);
  EXPECT_TRUE(files.fileExistsAtPath(deep.string()));
  EXPECT_FALSE(files.fileExistsAtPath((deep / "missing").string()));

  NSError error;
  EXPECT_TRUE(files.removeItemAtPath((root / "deep").string(), &error)) << error.localizedDescription();
  EXPECT_FALSE(entryExists(root / "deep"));
}

}  // namespace
}  // namespace foundation
