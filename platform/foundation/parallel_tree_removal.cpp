#include "platform/foundation/parallel_tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/file_identity.h"

namespace foundation {

namespace {

// Each level of the tree holds one open directory per worker at most; deeper
// trees than this are left in place with an error instead of exhausting
// descriptors.
constexpr size_t kMaxTreeDepth = 512;

// Trees with fewer directories than this are removed by the calling thread
// alone: starting threads would cost more than it saves.
constexpr size_t kDirectoriesBeforeHelpers = 32;

// Unlinks in different directories hardly contend, but a handful of workers
// already keeps a disk busy, and each holds a branch of descriptors open.
constexpr unsigned kMaxWorkers = 8;

constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

constexpr size_t kDirectoryBufferSize = 64 * 1024;

// Past this many entries a directory's files are unlinked in inode order: on
// ext4 that walks the inode table in order instead of jumping about it, which
// `rm -rf` (fts) also does and which is what makes it fast on big folders.
constexpr size_t kEntriesWorthSorting = 1024;

unsigned workerCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int available = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
  return std::clamp(static_cast<unsigned>(available), 2U, kMaxWorkers);
}

// One directory of the tree. It stays open until its last child is done,
// because its children are opened and removed relative to it.
struct Directory {
  std::shared_ptr<Directory> parent;  // none for the top of the tree
  std::string name;                   // its name in the parent
  size_t depth = 0;
  posix::UniqueFd fd;
  // Its own pass over its entries plus one per subdirectory not yet done;
  // whoever brings it to zero removes the directory.
  std::atomic<size_t> unfinished{1};

  std::string path(const std::string& topPath) const {
    return parent ? parent->path(topPath) + "/" + name : topPath;
  }
};

// A directory's entries, read in full before any is unlinked: deleting while
// the directory is still being read makes the file system re-walk its index,
// which costs more than the names take to hold.
struct Listing {
  std::string names;  // NUL-terminated entry names, back to back
  struct Entry {
    ino64_t inode;
    size_t offset;
    unsigned char type;
  };
  std::vector<Entry> entries;

  // Returns the error number of a failed read, or 0.
  int read(int fd, std::vector<char>& buffer) {
    for (;;) {
      const ssize_t length = ::getdents64(fd, buffer.data(), buffer.size());
      if (length < 0) return errno;
      if (length == 0) return 0;
      for (ssize_t at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({entry->d_ino, names.size(), entry->d_type});
        names.append(name);
        names.push_back('\0');
      }
    }
  }
  const char* nameOf(const Entry& entry) const { return names.c_str() + entry.offset; }
};

class TreeRemoval {
 public:
  TreeRemoval(const std::string& topPath, std::uint64_t mountId, FirstError& errors)
      : topPath_(topPath), mountId_(mountId), errors_(errors) {}

  void run(posix::UniqueFd top) {
    auto directory = std::make_shared<Directory>();
    directory->fd = std::move(top);
    std::vector<char> buffer(kDirectoryBufferSize);
    empty(directory, buffer);
    work(buffer);
    for (std::thread& helper : helpers_) helper.join();
  }

 private:
  // Takes tasks until the top of the tree is done.
  void work(std::vector<char>& buffer) {
    for (;;) {
      std::shared_ptr<Directory> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return done_ || !pending_.empty(); });
        if (pending_.empty()) return;
        next = std::move(pending_.back());  // last in first out: depth first keeps few directories open
        pending_.pop_back();
      }
      if (open(*next)) {
        empty(next, buffer);
      } else {
        finishOne(std::move(next->parent));
      }
    }
  }

  // Opens a subdirectory relative to its parent, unless it is no longer a
  // directory (then whatever stands there is unlinked as itself) or lies on
  // another mount (then it is reported and left alone).
  bool open(Directory& directory) {
    const int parent = directory.parent->fd.get();
    const char* name = directory.name.c_str();
    directory.fd.reset(::openat(parent, name, kOpenDirectoryFlags));
    if (!directory.fd) {
      if (errno == ELOOP || errno == ENOTDIR) {
        // unlinkat never follows a link.
        if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) recordErrno(directory);
      } else if (errno != ENOENT) {
        recordErrno(directory);
      }
      return false;
    }
    const auto identity = fileIdentityAt(directory.fd.get());
    if (!identity) {
      recordErrno(directory);
      return false;
    }
    if (identity->mountId != mountId_) {
      errors_.refuse(NSError::Refusal::mountPoint, EXDEV, directory.path(topPath_));
      return false;
    }
    return true;
  }

  // Unlinks everything in an open directory but its subdirectories, which
  // are handed out as tasks first so that other workers can start on them.
  void empty(const std::shared_ptr<Directory>& directory, std::vector<char>& buffer) {
    const int fd = directory->fd.get();
    Listing listing;
    if (const int code = listing.read(fd, buffer)) errors_.record(code, directory->path(topPath_));

    std::vector<const Listing::Entry*> others;
    others.reserve(listing.entries.size());
    std::vector<std::shared_ptr<Directory>> subdirectories;
    for (const Listing::Entry& entry : listing.entries) {
      bool isDirectory = entry.type == DT_DIR;
      if (entry.type == DT_UNKNOWN) {
        struct stat info {};
        isDirectory = ::fstatat(fd, listing.nameOf(entry), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
      }
      if (isDirectory) {
        addSubdirectory(directory, listing.nameOf(entry), subdirectories);
      } else {
        others.push_back(&entry);
      }
    }
    hand(subdirectories);

    if (others.size() >= kEntriesWorthSorting) {
      std::sort(others.begin(), others.end(), [](const auto* a, const auto* b) { return a->inode < b->inode; });
    }
    for (const Listing::Entry* entry : others) {
      const char* name = listing.nameOf(*entry);
      if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) continue;
      if (errno == EISDIR) {  // replaced by a directory since it was read
        addSubdirectory(directory, name, subdirectories);
        continue;
      }
      const int code = errno;
      recordUnlinkFailure(code, fd, name, directory->path(topPath_) + "/" + name);
    }
    hand(subdirectories);
    finishOne(directory);
  }

  void addSubdirectory(const std::shared_ptr<Directory>& parent, const char* name,
                       std::vector<std::shared_ptr<Directory>>& subdirectories) {
    if (parent->depth + 1 >= kMaxTreeDepth) {
      errors_.record(EMFILE, parent->path(topPath_) + "/" + name);
      return;
    }
    auto child = std::make_shared<Directory>();
    child->parent = parent;
    child->name = name;
    child->depth = parent->depth + 1;
    parent->unfinished.fetch_add(1, std::memory_order_relaxed);
    subdirectories.push_back(std::move(child));
  }

  // A file bind-mounted over a file cannot be unlinked (EBUSY): say that it
  // is a mount point rather than that it is in use.
  void recordUnlinkFailure(int code, int directory, const char* name, const std::string& path) {
    if (code == EBUSY) {
      const auto identity = fileIdentityAt(directory, name);
      if (identity && identity->mountId != mountId_) {
        errors_.refuse(NSError::Refusal::mountPoint, EXDEV, path);
        return;
      }
    }
    errors_.record(code, path);
  }

  // errno is read before the path is built: building it may allocate, and
  // an allocation may change errno. A directory whose parent link is gone
  // (it is being removed) is named through `parent`.
  void recordErrno(const Directory& directory) {
    const int code = errno;
    errors_.record(code, directory.path(topPath_));
  }
  void recordErrno(const Directory& directory, const Directory& parent) {
    const int code = errno;
    errors_.record(code, parent.path(topPath_) + "/" + directory.name);
  }

  // Queues the subdirectories (and empties the list) for whichever worker is free.
  void hand(std::vector<std::shared_ptr<Directory>>& subdirectories) {
    if (subdirectories.empty()) return;
    bool startHelpers = false;
    {
      const std::lock_guard lock(mutex_);
      directoriesSeen_ += subdirectories.size();
      for (auto& subdirectory : subdirectories) pending_.push_back(std::move(subdirectory));
      subdirectories.clear();
      startHelpers = !helpersStarted_ && directoriesSeen_ >= kDirectoriesBeforeHelpers;
      helpersStarted_ = helpersStarted_ || startHelpers;
    }
    if (startHelpers) {
      // Only the calling thread runs before this point, so only it starts
      // helpers and only it joins them.
      const unsigned workers = workerCount();
      for (unsigned i = 1; i < workers; ++i) {
        try {
          helpers_.emplace_back([this] {
            std::vector<char> buffer(kDirectoryBufferSize);
            work(buffer);
          });
        } catch (const std::system_error&) {
          break;  // no more threads to be had: the workers there are finish the tree
        }
      }
    }
    wake_.notify_all();
  }

  // One part of a directory is done; when it was the last, the directory is
  // closed and removed, which may finish its parent in turn.
  void finishOne(std::shared_ptr<Directory> directory) {
    while (directory && directory->unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      directory->fd.reset();
      std::shared_ptr<Directory> parent = std::move(directory->parent);
      if (!parent) {  // the top of the tree: the caller removes it
        const std::lock_guard lock(mutex_);
        done_ = true;
        wake_.notify_all();
        return;
      }
      if (::unlinkat(parent->fd.get(), directory->name.c_str(), AT_REMOVEDIR) != 0) recordErrno(*directory, *parent);
      directory = std::move(parent);
    }
  }

  const std::string& topPath_;
  const std::uint64_t mountId_;
  FirstError& errors_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Directory>> pending_;
  size_t directoriesSeen_ = 0;
  bool helpersStarted_ = false;
  bool done_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace

void emptyDirectoryTree(posix::UniqueFd top, const std::string& topPath, std::uint64_t mountId, FirstError& errors) {
  TreeRemoval(topPath, mountId, errors).run(std::move(top));
}

}  // namespace foundation
