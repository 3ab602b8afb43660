#include "tests/support/file_tree.h"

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

bool entryExists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

ScratchDirectory::ScratchDirectory(const fs::path& path) : path_(path) {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace testsupport
