#include "removal/removal_strategy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/posix/unique_fd.h"

namespace removal {
namespace {

// Measured with removal_bench --filesystems ext4,ext4-discard,xfs,btrfs,tmpfs
// --shapes tree,node_modules,million --rounds 3 on a quiet 2-core machine,
// wall and CPU time against `rm -rf` in the same run (README, "Deletion
// speed by file system"):
//
// - Closers pay only where a removed directory's close waits on the disk, a
//   mount that discards freed blocks as they are freed (ext4's `discard`):
//   there 2 workers and 8 closers took the tree in 0.60x rm's wall time.
//   Everywhere else they cost a wakeup per directory and contend with the
//   workers for the directory's teardown: 2 workers with 8 closers took
//   XFS's tree in 1.90x rm's wall time, one worker alone in 0.87x.
// - A second worker pays on tmpfs (the tree in 0.50x rm's wall time at
//   0.96x its CPU). On disk file systems the two contend in the file
//   system's own locks: on Btrfs 1.23x rm's wall time at 2.19x its CPU, on
//   ext4 with a journal 0.75x at 1.44x. One worker, reading big batches and
//   unlinking them in inode order, is never slower than `rm -rf` there.
// - A folder of a million files went in 1.40x rm's wall time on ext4 with a
//   journal, at 1.05x its CPU: unlinked in inode order a read's batch (some
//   13 000 files) at a time, every batch dirtied most of the inode table's
//   blocks again, and the journal filled and waited on its checkpoints.
//   `rm -rf` sorts the whole folder (34 MB for that one). Inode windows of
//   kInodeWindowFiles, each found by reading the folder again, dirty each
//   block about once in bounded memory: 1.02x rm's wall time at 0.96x its
//   CPU in 21 MB. On Btrfs the windows took it in 0.83x against 0.92x. On
//   XFS they gained nothing (0.98x against 0.97x), so it keeps a batch at a
//   time. ext4 without a journal gained nothing either (0.96x against
//   0.94x), but it shares ext4's magic number, and lost nothing that counts.
// - A file system nobody measured gets one worker, closers only on a
//   discarding mount, and a batch at a time: rereading a big folder is
//   cheap on a local disk, but nobody measured it on a network.
struct Measured {
  long type;
  std::string_view name;
  bool workerPerCore;
  bool inodeWindows;
};
constexpr Measured kMeasured[] = {
    {EXT4_SUPER_MAGIC, "ext4", false, true},  // ext2 and ext3 share the number, and the code
    {XFS_SUPER_MAGIC, "xfs", false, false},
    {BTRFS_SUPER_MAGIC, "btrfs", false, true},
    {TMPFS_MAGIC, "tmpfs", true, false},  // no inode table: order does not matter
};

// Files per inode window: their names (some 60 bytes each for a cache's)
// and inode numbers fit in about 20 MB, under the removal's 32 MB.
constexpr std::size_t kInodeWindowFiles = std::size_t{1} << 18;

// One worker per core, at most eight: past the cores every unlink costs
// more CPU (the kernel's directory-cache locks contend), up to twice rm's.
constexpr unsigned kMaxWorkers = 8;

// Where closes wait on the disk, this many threads keep waits in flight.
constexpr unsigned kClosersWhereClosesWait = 8;

// Reads a kernel text file whole (it is produced as it is read, so its
// size is not known beforehand).
std::string readProcText(const char* path) {
  std::string text;
  const posix::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return text;
  char buffer[16384];
  for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

bool mountDiscardsOnFree(std::string_view mountInfo, std::uint64_t mountId) {
  while (!mountInfo.empty()) {
    const size_t end = std::min(mountInfo.find('\n'), mountInfo.size());
    const std::string_view line = mountInfo.substr(0, end);
    mountInfo.remove_prefix(std::min(end + 1, mountInfo.size()));
    std::uint64_t id = 0;
    const auto [after, problem] = std::from_chars(line.data(), line.data() + line.size(), id);
    if (problem != std::errc() || after == line.data() + line.size() || *after != ' ' || id != mountId) continue;
    // "... - TYPE SOURCE SUPER-OPTIONS": the kernel escapes spaces in every
    // field, so the separator and the fields after it are found by spaces.
    const size_t separator = line.find(" - ");
    if (separator == std::string_view::npos) return false;
    std::string_view rest = line.substr(separator + 3);
    for (int field = 0; field < 2; ++field) {
      const size_t space = rest.find(' ');
      if (space == std::string_view::npos) return false;
      rest.remove_prefix(space + 1);
    }
    rest = rest.substr(0, rest.find(' '));
    while (!rest.empty()) {
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view option = rest.substr(0, comma);
      if (option == "discard" || option == "discard=sync") return true;
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return false;
  }
  return false;
}

RemovalStrategy removalStrategyFor(const FileSystemFacts& facts, unsigned cores) {
  RemovalStrategy strategy{.fileSystem = "other", .workers = 1, .directoryClosers = 0};
  for (const Measured& measured : kMeasured) {
    if (measured.type != facts.type) continue;
    strategy.fileSystem = measured.name;
    if (measured.workerPerCore) strategy.workers = std::clamp(cores, 1U, kMaxWorkers);
    if (measured.inodeWindows) strategy.inodeWindowFiles = kInodeWindowFiles;
  }
  // The workers' time overlaps the disk's waits, which the closers keep in flight.
  if (facts.discardsOnFree) {
    strategy.workers = std::clamp(cores, 1U, kMaxWorkers);
    strategy.directoryClosers = kClosersWhereClosesWait;
  }
  return strategy;
}

RemovalStrategy removalStrategyFor(int fd, std::uint64_t mountId, unsigned cores) {
  struct statfs info {};
  FileSystemFacts facts;
  if (::fstatfs(fd, &info) == 0) facts.type = static_cast<long>(info.f_type);
  if (facts.type != TMPFS_MAGIC) facts.discardsOnFree = mountDiscardsOnFree(readProcText("/proc/self/mountinfo"), mountId);
  return removalStrategyFor(facts, cores);
}

}  // namespace removal
