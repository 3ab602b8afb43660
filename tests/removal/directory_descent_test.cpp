// Runs in a private root (tests/support), so /tmp here is a private tmpfs.

#include "removal/directory_descent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_tree.h"

namespace removal {
namespace {

namespace fs = std::filesystem;

// Catches a descent that follows a link or "..", or takes a file for a
// folder: each would let a walk read (and a scan count) a place outside the
// one it was given.
TEST(DirectoryDescentTest, ReachesOnlyFoldersBelowWithoutLinks) {
  const testsupport::ScratchDirectory scratch("/tmp/descent");
  const fs::path home = scratch.path() / "home";
  testsupport::makeFile(home / "code" / "app" / "marker");
  testsupport::makeFile(scratch.path() / "elsewhere" / "secret");
  testsupport::makeLink(scratch.path() / "elsewhere", home / "linked");
  testsupport::makeFile(home / "plain");
  const posix::UniqueFd from(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(from);

  struct Case {
    std::vector<std::string_view> names;
    const char* reaches;  // a file in the folder reached, or null: none
    int error;
  };
  const Case cases[] = {
      {{"code", "app"}, "marker", 0},
      {{}, "plain", 0},
      {{"linked"}, nullptr, ENOTDIR},  // what O_DIRECTORY | O_NOFOLLOW gives a link
      {{"code", "..", ".."}, nullptr, EINVAL},
      {{"plain"}, nullptr, ENOTDIR},
      {{"code", "missing"}, nullptr, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    errno = 0;
    const posix::UniqueFd reached = openDirectoryBeneath(from.get(), c.names);
    if (c.reaches == nullptr) {
      EXPECT_FALSE(reached);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_TRUE(reached);
    struct stat status {};
    EXPECT_EQ(::fstatat(reached.get(), c.reaches, &status, AT_SYMLINK_NOFOLLOW), 0);
  }
}

}  // namespace
}  // namespace removal
