// File systems made for a benchmark: each kind with its own mkfs defaults on
// a sparse image file mounted through a loop device, or a tmpfs, in the
// process's own mount namespace, and gone with the object that made it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct FileSystemKind {
  std::string name;                // as --filesystems names it
  std::string description;         // how it is made, for the table's heading
  std::vector<std::string> mkfs;   // the command, the image is appended; none for tmpfs
  std::string mountOptions;        // beside "loop" for an image
};

// The kinds --filesystems knows: ext4 (as Debian installs it: a journal, no
// discard), ext4-discard (no journal, mounted with discard), xfs, btrfs, tmpfs.
std::optional<FileSystemKind> fileSystemKind(std::string_view name);
std::vector<std::string> fileSystemKindNames();

// Leaves the machine's mount namespace for one of this process's own, so
// that what it mounts is never seen outside and goes when it exits.
std::optional<std::string> enterPrivateMountNamespace();

class ScratchFileSystem {
 public:
  // Makes a `kind` file system of `bytes` on an image in `imagesDirectory`
  // and mounts it; on failure, says why in `problem`.
  static std::unique_ptr<ScratchFileSystem> make(const FileSystemKind& kind, const std::string& imagesDirectory,
                                                 unsigned long long bytes, std::string& problem);
  ~ScratchFileSystem();  // unmounts, and removes the image
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  const std::string& mountPoint() const { return mountPoint_; }

 private:
  ScratchFileSystem() = default;
  std::string mountPoint_;
  std::string image_;  // none for tmpfs
};

}  // namespace bench
