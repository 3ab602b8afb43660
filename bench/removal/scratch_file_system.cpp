/*
 * Sets up throwaway file systems by running the system's mkfs and mount tools, and takes them down
 * in the destructor. A caller picks a row of a fixed table by name and enters its own mount
 * namespace before calling make, because the spawned tools inherit the namespace of the thread
 * that starts them. If a step of make fails, the half-made object is destroyed and removes what it
 * had recorded so far. Where a function returns an optional string, a value is the error text and
 * nullopt means success.
 */
#include "bench/removal/scratch_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace bench {
namespace {

const std::array<FileSystemKind, 5>& kinds() {
  static const std::array<FileSystemKind, 5> all{{
      {"ext4", "ext4 as Debian installs it: a journal, no discard (mkfs.ext4 defaults)", {"mkfs.ext4", "-q"}, ""},
      {"ext4-discard", "ext4 without a journal, mounted with discard", {"mkfs.ext4", "-q", "-O", "^has_journal"},
       "discard"},
      {"xfs", "XFS (mkfs.xfs defaults)", {"mkfs.xfs", "-q"}, ""},
      {"btrfs", "Btrfs (mkfs.btrfs defaults)", {"mkfs.btrfs", "-q"}, ""},
      {"tmpfs", "tmpfs", {}, ""},
  }};
  return all;
}

// Runs a command to its end; on failure, its output and status say why.
std::optional<std::string> run(const std::vector<std::string>& command) {
  int output[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies dup2 makes on its stdout and
  // stderr lack the flag and stay open.
  if (::pipe2(output, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string said;
  char buffer[4096];
  // Reads to end of file before waiting, since a child blocked on a full pipe would never exit.
  // End of file can come only because the parent has closed its own write end.
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
  ::close(output[0]);
  // posix_spawnp returns its error number instead of setting errno, and there is then no child to
  // wait for.
  if (spawned != 0) return command[0] + ": " + std::strerror(spawned);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  return command[0] + " failed: " + said;
}

}  // namespace

std::optional<FileSystemKind> fileSystemKind(std::string_view name) {
  for (const FileSystemKind& kind : kinds()) {
    if (kind.name == name) return kind;
  }
  return std::nullopt;
}

std::vector<std::string> fileSystemKindNames() {
  std::vector<std::string> names;
  for (const FileSystemKind& kind : kinds()) names.push_back(kind.name);
  return names;
}

std::optional<std::string> enterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  // The new namespace starts as a copy whose mounts may still be shared with the old one; without
  // this, later mounts could propagate back out.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making / private: ") + std::strerror(errno);
  }
  return std::nullopt;
}

std::unique_ptr<ScratchFileSystem> ScratchFileSystem::make(const FileSystemKind& kind,
                                                           const std::string& imagesDirectory,
                                                           unsigned long long bytes, std::string& problem) {
  std::unique_ptr<ScratchFileSystem> made(new ScratchFileSystem);
  std::string mountPoint = imagesDirectory + "/" + kind.name + ".mount.XXXXXX";
  if (::mkdtemp(mountPoint.data()) == nullptr) {
    problem = "making " + mountPoint + ": " + std::strerror(errno);
    return nullptr;
  }
  made->mountPoint_ = mountPoint;
  const std::string size = std::to_string(bytes);
  if (kind.mkfs.empty()) {
    if (auto failed = run({"mount", "-t", "tmpfs", "-o", "size=" + size, "mossgate-bench", mountPoint})) {
      problem = *failed;
      return nullptr;
    }
    return made;
  }
  // A sparse image, so that it takes only what the file system writes.
  std::string image = imagesDirectory + "/" + kind.name + ".image.XXXXXX";
  const int fd = ::mkstemp(image.data());
  if (fd < 0) {
    problem = "making " + image + ": " + std::strerror(errno);
    return nullptr;
  }
  made->image_ = image;
  const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  if (!sized) {
    problem = "sizing " + image + ": " + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> mkfs = kind.mkfs;
  mkfs.push_back(image);
  // mount sets the loop device up to detach itself when it is unmounted.
  const std::string options = kind.mountOptions.empty() ? "loop" : "loop," + kind.mountOptions;
  // mkfs has to finish before mount can find a file system in the image; ext4-discard, for one, is
  // mounted with "loop,discard".
  for (const auto& command : {mkfs, std::vector<std::string>{"mount", "-o", options, image, mountPoint}}) {
    if (auto failed = run(command)) {
      problem = *failed;
      return nullptr;
    }
  }
  return made;
}

// Also cleans up after a make that stopped early: with nothing mounted on the directory, umount2
// fails with EINVAL, which is passed over in silence. Unmounting comes before rmdir, which cannot
// remove a directory that is still a mount point.
ScratchFileSystem::~ScratchFileSystem() {
  // Lazily, in case a removal that failed left something open; the loop
  // device goes once the file system lets go of it.
  if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0 && errno != EINVAL) {
    std::fprintf(stderr, "removal_bench: unmounting %s: %s\n", mountPoint_.c_str(), std::strerror(errno));
  }
  ::rmdir(mountPoint_.c_str());
  // The name can go while the loop device still holds the image; the blocks are freed when the
  // last user lets go.
  if (!image_.empty()) ::unlink(image_.c_str());
}

}  // namespace bench
