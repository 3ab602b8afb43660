// Removal as the user: a trash entry and its record go together or not at all.

#include "companion/user_removal.h"

#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using mossgate::companion::ReclaimableItem;

const fs::path kHome = "/run/user-removal-test/home";
const fs::path kTrash = kHome / ".local/share/Trash";

ReclaimableItem trashEntry(const std::string& name) {
  ReclaimableItem item;
  item.path = (kTrash / "files" / name).string();
  item.companions = {(kTrash / "info" / (name + ".trashinfo")).string()};
  return item;
}

// Catches a record removed while its item stays (the Trash would lose track
// of what it still holds), a record left behind for an item already gone,
// and an item outside the allowed folders touched at all.
TEST(UserRemovalTest, ATrashRecordGoesOnlyWithItsItem) {
  const testsupport::ScratchDirectory scratch(kHome.parent_path());
  for (const char* name : {"gone-with-record", "mounted", "already-gone"}) {
    testsupport::makeFile(kTrash / "info" / (std::string(name) + ".trashinfo"));
  }
  testsupport::makeFile(kTrash / "files/gone-with-record/a");
  // A mount point cannot be removed: the item fails, so its record must stay.
  testsupport::makeDirectory(kTrash / "files/mounted");
  ASSERT_EQ(::mount("trash-mount", (kTrash / "files/mounted").c_str(), "tmpfs", 0, "mode=0755"), 0);
  testsupport::makeFile(kHome.parent_path() / "elsewhere/keep");

  ReclaimableItem outside;
  outside.path = (kHome.parent_path() / "elsewhere").string();
  const auto failures = mossgate::companion::removeAsUser(
      {trashEntry("gone-with-record"), trashEntry("mounted"), trashEntry("already-gone"), outside}, {kHome.string()});
  (void)::umount2((kTrash / "files/mounted").c_str(), MNT_DETACH);

  const struct {
    const char* path;
    bool exists;
  } expected[] = {
      {"files/gone-with-record", false}, {"info/gone-with-record.trashinfo", false},
      {"files/mounted", true},           {"info/mounted.trashinfo", true},
      {"info/already-gone.trashinfo", false},
  };
  for (const auto& entry : expected) {
    EXPECT_EQ(testsupport::entryExists(kTrash / entry.path), entry.exists) << entry.path;
  }
  EXPECT_TRUE(testsupport::entryExists(kHome.parent_path() / "elsewhere/keep"));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].path, (kTrash / "files/mounted").string());
  EXPECT_NE(failures[0].reason.find("mount point"), std::string::npos) << failures[0].reason;
  EXPECT_EQ(failures[1].path, outside.path);
}

}  // namespace
