#pragma once

// Small helpers to lay out real files, directories and links in tests.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

// Creates the directory and its parents.
void makeDirectory(const std::filesystem::path& path);
// Creates the file (and its parent directories) holding `contents`.
void makeFile(const std::filesystem::path& path, const std::string& contents = "x");
// Creates a symbolic link at `link` pointing to `target` (parents created).
void makeLink(const std::filesystem::path& target, const std::filesystem::path& link);
// Branches of nested folders under `top`, "branchN/level0/level1/...", a
// file in each folder.
void makeBranches(const std::filesystem::path& top, int branches, int levels);

// True when something, even a dangling link, is at the path.
[[nodiscard]] bool entryExists(const std::filesystem::path& path);
// Gives the entry, and everything in it when it is a folder, to `uid` (and
// its group of the same number), links themselves rather than their targets.
void giveTreeTo(const std::filesystem::path& path, uid_t uid);
// How many descriptors below 1024 the process has open.
[[nodiscard]] int openDescriptorCount();

// A fresh directory removed with everything in it at the end of the scope.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::filesystem::path& path);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
