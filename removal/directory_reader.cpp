#include "removal/directory_reader.h"

#include <dirent.h>

#include <cerrno>

namespace removal {

DirectoryReader::DirectoryReader(size_t bufferSize) : buffer_(bufferSize) {}

int DirectoryReader::read(int fd, std::vector<DirectoryEntry>& batch) {
  batch.clear();
  // A batch of nothing but "." and ".." is not the end: read on.
  while (batch.empty()) {
    const ssize_t length = ::getdents64(fd, buffer_.data(), buffer_.size());
    if (length < 0) return errno;
    if (length == 0) return 0;
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const EntryKind kind = entry->d_type == DT_DIR       ? EntryKind::directory
                             : entry->d_type == DT_UNKNOWN ? EntryKind::unknown
                                                           : EntryKind::other;
      batch.push_back({name, entry->d_ino, kind, entry->d_off});
    }
  }
  return 0;
}

}  // namespace removal
