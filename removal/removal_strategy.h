// How a tree removal spreads its work, chosen by the file system it removes
// from: the threads that read and unlink, the threads that only close
// removed directories, and the order in which a big folder's files go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace removal {

struct RemovalStrategy {
  std::string_view fileSystem;  // as measured: "ext4", "xfs", ...; "other" for the rest
  unsigned workers = 1;         // the calling thread included
  unsigned directoryClosers = 0;
  // A folder bigger than one read has its files unlinked this many at a time
  // in inode order, across the whole folder; 0: a read's batch at a time.
  std::size_t inodeWindowFiles = 0;
};

// The strategy for the file system holding `fd` (an O_PATH descriptor will
// do), on the mount `mountId` (whose options say whether freed blocks are
// discarded as they are freed), for a machine with `cores` processors.
[[nodiscard]] RemovalStrategy removalStrategyFor(int fd, std::uint64_t mountId, unsigned cores);

// What removalStrategyFor decides from, kept apart to be tested.
struct FileSystemFacts {
  long type = 0;                 // statfs's f_type
  bool discardsOnFree = false;   // mounted with synchronous discard
};
[[nodiscard]] RemovalStrategy removalStrategyFor(const FileSystemFacts& facts, unsigned cores);

// Whether the super options in a line of /proc/self/mountinfo for the mount
// `mountId` ask for synchronous discard. Any other line, or text that is not
// one, says no.
[[nodiscard]] bool mountDiscardsOnFree(std::string_view mountInfo, std::uint64_t mountId);

}  // namespace removal
