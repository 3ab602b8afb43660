// Runs in a private root (tests/support), so /tmp here is a private tmpfs.

#include "removal/link_safe_removal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/ns_file_manager.h"
#include "tests/support/file_tree.h"
#include "tests/support/scoped_mount.h"

namespace removal {

// The engine reports through Foundation's error.
using foundation::NSError;
using foundation::NSFileManager;

namespace {

namespace fs = std::filesystem;
using testsupport::entryExists;
using testsupport::makeDirectory;
using testsupport::makeFile;
using testsupport::makeLink;
using testsupport::ScopedMount;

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

// Catches a removal that enters a mount inside the tree (emptying the mounted
// file system), that tells mounts apart by st_dev (a bind mount of the same
// file system shares it), or that stops at the mount instead of removing the
// rest of the tree.
TEST_F(LinkSafeRemovalTest, MountPointInsideTreeIsLeftIntactAndReported) {
  struct Case {
    const char* name;
    bool bind;       // of `outside/sub`, on the same tmpfs as the tree; else a new tmpfs
    bool fileMount;  // a file bound over a file
  };
  for (const Case& c : {Case{"tmpfs", false, false}, Case{"bind of same file system", true, false},
                        Case{"file bound over a file", true, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path tree = root / "tree";
    const fs::path mountPoint = tree / "b" / "mounted";
    makeFile(tree / "a" / "file");
    makeFile(tree / "b" / "c" / "file");
    makeFile(tree / "top");
    if (c.fileMount) {
      makeFile(mountPoint);
    } else {
      makeDirectory(mountPoint);
    }
    const fs::path source = c.fileMount ? outside / "keep.txt" : outside / "sub";
    {
      ScopedMount mount(c.bind ? ScopedMount::Kind::bind : ScopedMount::Kind::tmpfs, mountPoint, source);
      if (!c.bind) makeFile(mountPoint / "keep.txt");

      const auto error = removeItemWithoutFollowingLinks(tree.string());
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->code, EXDEV);
      EXPECT_EQ(error->itemPath, mountPoint.string());
      EXPECT_EQ(error->localizedDescription(), "“mounted” couldn’t be removed because it is a mount point.");
      EXPECT_FALSE(entryExists(tree / "a"));
      EXPECT_FALSE(entryExists(tree / "b" / "c"));
      EXPECT_FALSE(entryExists(tree / "top"));
      EXPECT_TRUE(fs::exists(c.fileMount ? mountPoint : mountPoint / "keep.txt"));
    }
    expectOutsideUntouched();
    fs::remove_all(tree);
  }
}

// Catches a removal that empties an item which is itself a mount point.
TEST_F(LinkSafeRemovalTest, ItemThatIsAMountPointIsNotTouched) {
  const fs::path item = root / "item";
  makeDirectory(item);
  ScopedMount mount(ScopedMount::Kind::bind, item, outside);
  const auto error = removeItemWithoutFollowingLinks(item.string());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->itemPath, item.string());
  EXPECT_EQ(error->localizedDescription(), "“item” couldn’t be removed because it is a mount point.");
  expectOutsideUntouched();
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
}  // namespace removal
