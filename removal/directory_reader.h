#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace removal {

// What a directory entry is, as far as the directory itself says.
enum class EntryKind {
  directory,
  other,    // a file, a link, a device, a socket: removed or counted as itself
  unknown,  // the file system does not say (DT_UNKNOWN): look at it to know
};

struct DirectoryEntry {
  std::string_view name;  // valid until the next read
  ino64_t inode = 0;
  EntryKind kind = EntryKind::unknown;
  // Where reading goes on after this entry (its d_off): a walk that stops
  // part-way through a batch seeks here to take up the rest.
  off64_t next = 0;
};

// Reads a directory's entries a batch at a time with getdents64(), into one
// buffer owned by the reader, leaving "." and ".." out. Each batch is what
// one call returns, so memory stays the same whatever the directory's size;
// a walker acts on a batch before it reads the next. One reader per thread.
class DirectoryReader {
 public:
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  explicit DirectoryReader(size_t bufferSize = kDefaultBufferSize);

  // The next batch of the open directory `fd` into `batch` (cleared first):
  // empty at the end. Returns the error number of a failed read, or 0.
  [[nodiscard]] int read(int fd, std::vector<DirectoryEntry>& batch);

 private:
  std::vector<char> buffer_;
};

}  // namespace removal
