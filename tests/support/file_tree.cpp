/*
 * Lays out real entries on disk for tests and clears them away again when a scope ends. The makers
 * create missing parent folders first, so a test can name a deep path at once. Checks look at a
 * link itself, never at its target.
 */
#include "tests/support/file_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

void makeDirectory(const fs::path& path) { fs::create_directories(path); }

void makeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

void makeLink(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

void makeBranches(const std::filesystem::path& top, int branches, int levels) {
  // Two branches of three levels make six files, from branch0/level0/file to
  // branch1/level0/level1/level2/file.
  for (int branch = 0; branch < branches; ++branch) {
    std::filesystem::path deep = top / ("branch" + std::to_string(branch));
    for (int level = 0; level < levels; ++level) {
      deep /= "level" + std::to_string(level);
      makeFile(deep / "file");
    }
  }
}

bool entryExists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

void giveTreeTo(const fs::path& path, uid_t uid) {
  // A failed assertion returns from this function only; the calling test runs on.
  ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path << ": " << std::strerror(errno);
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path() << ": " << std::strerror(errno);
  }
}

int openDescriptorCount() {
  int count = 0;
  // F_GETFD fails on a closed number and changes nothing on an open one.
  for (int fd = 0; fd < 1024; ++fd) count += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return count;
}

ScratchDirectory::ScratchDirectory(const fs::path& path) : path_(path) {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Taking an error code keeps remove_all from throwing out of the destructor, which would end the
  // process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace testsupport
