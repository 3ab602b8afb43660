#include "platform/foundation/link_safe_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ns_string_path.h"
#include "platform/posix/unique_fd.h"

namespace foundation {

namespace {

// Each level of the tree holds one open directory; deeper trees than this
// are left in place with an error instead of exhausting descriptors.
constexpr size_t kMaxTreeDepth = 512;

constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
  void operator()(DIR* dir) const { (void)::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Keeps the first error of a removal; later ones are consequences or noise.
class FirstError {
 public:
  void record(int code, const std::string& itemPath, bool symbolicLinkInPath = false) {
    if (!error_) error_ = NSError{code, itemPath, symbolicLinkInPath};
  }
  std::optional<NSError> take() { return std::move(error_); }

 private:
  std::optional<NSError> error_;
};

bool isSymbolicLinkAt(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// One directory being emptied. Its entries are read in full before any is
// unlinked: deleting while the directory is still being read makes the file
// system re-walk its index, which costs more than the names take to hold.
struct Frame {
  UniqueDir dir;
  std::string path;
  std::string names;  // NUL-terminated entry names, back to back
  struct Entry {
    size_t offset;
    unsigned char type;
  };
  std::vector<Entry> entries;
  size_t next = 0;

  // Returns the error number of a failed read, or 0.
  int readAll() {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) return errno;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({names.size(), entry->d_type});
      names.append(name);
      names.push_back('\0');
    }
  }
};

// Empties the directory open as `root` (found at `rootPath`), depth first with
// an explicit stack. Entries that turn out not to be directories when opened
// (a directory swapped for a link or a file) are unlinked as they are.
void removeContents(UniqueDir root, const std::string& rootPath, FirstError& errors) {
  std::vector<Frame> stack;
  stack.push_back({std::move(root), rootPath, {}, {}, 0});
  if (const int code = stack.back().readAll()) errors.record(code, rootPath);

  while (!stack.empty()) {
    Frame& top = stack.back();
    const int topFd = ::dirfd(top.dir.get());
    if (top.next == top.entries.size()) {
      Frame finished = std::move(top);
      stack.pop_back();
      if (stack.empty()) break;  // the caller removes the root itself
      const std::string name = lastPathComponent(finished.path);
      finished.dir.reset();
      if (::unlinkat(::dirfd(stack.back().dir.get()), name.c_str(), AT_REMOVEDIR) != 0)
        errors.record(errno, finished.path);
      continue;
    }
    const Frame::Entry entry = top.entries[top.next++];
    const char* name = top.names.c_str() + entry.offset;
    // Built only when needed: most entries are unlinked without ever naming them.
    const auto childPath = [&top, name] { return top.path + "/" + name; };
    const auto fail = [&errors, &childPath](int code) { errors.record(code, childPath()); };

    bool isDirectory = entry.type == DT_DIR;
    if (entry.type == DT_UNKNOWN) {
      struct stat info {};
      isDirectory = ::fstatat(topFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (!isDirectory) {
      if (::unlinkat(topFd, name, 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR) {  // EISDIR: replaced by a directory since it was read; descend below
        fail(errno);
        continue;
      }
    }
    if (stack.size() >= kMaxTreeDepth) {
      fail(EMFILE);
      continue;
    }
    posix::UniqueFd child(::openat(topFd, name, kOpenDirectoryFlags));
    if (!child) {
      if (errno == ELOOP || errno == ENOTDIR) {
        // No longer a directory: whatever stands there now is removed as
        // itself. unlinkat never follows a link.
        if (::unlinkat(topFd, name, 0) != 0 && errno != ENOENT) fail(errno);
      } else if (errno != ENOENT) {
        fail(errno);
      }
      continue;
    }
    UniqueDir childDir(::fdopendir(child.get()));
    if (!childDir) {
      fail(errno);
      continue;
    }
    (void)child.release();  // now owned by childDir
    Frame frame{std::move(childDir), childPath(), {}, {}, 0};
    if (const int code = frame.readAll()) errors.record(code, frame.path);
    stack.push_back(std::move(frame));
  }
}

}  // namespace

std::optional<NSError> removeItemWithoutFollowingLinks(std::string_view path, const RemovalOptions& /*options*/) {
  const std::string itemPath(path);
  FirstError errors;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    errors.record(EINVAL, itemPath);
    return errors.take();
  }

  std::vector<std::string> components;
  for (const std::string_view component : pathNameComponents(path)) {
    if (component == "..") {
      errors.record(EINVAL, itemPath);
      return errors.take();
    }
    components.emplace_back(component);
  }
  if (components.empty()) {  // never remove the root directory
    errors.record(EPERM, itemPath);
    return errors.take();
  }

  posix::UniqueFd parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) {
    errors.record(errno, itemPath);
    return errors.take();
  }
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    posix::UniqueFd next(::openat(parent.get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int code = errno;
      errors.record(code, itemPath, (code == ENOTDIR || code == ELOOP) && isSymbolicLinkAt(parent.get(), components[i].c_str()));
      return errors.take();
    }
    parent = std::move(next);
  }

  const char* name = components.back().c_str();
  struct stat info {};
  if (::fstatat(parent.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    errors.record(errno, itemPath);
    return errors.take();
  }
  if (S_ISDIR(info.st_mode)) {
    posix::UniqueFd directory(::openat(parent.get(), name, kOpenDirectoryFlags));
    struct stat opened {};
    if (!directory || ::fstat(directory.get(), &opened) != 0) {
      const int code = errno;
      errors.record(code, itemPath, code == ELOOP || code == ENOTDIR);
      return errors.take();
    }
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
      errors.record(EBUSY, itemPath);  // replaced between the look and the open
      return errors.take();
    }
    UniqueDir dir(::fdopendir(directory.get()));
    if (!dir) {
      errors.record(errno, itemPath);
      return errors.take();
    }
    (void)directory.release();
    removeContents(std::move(dir), itemPath, errors);
    if (::unlinkat(parent.get(), name, AT_REMOVEDIR) != 0) errors.record(errno, itemPath);
  } else if (::unlinkat(parent.get(), name, 0) != 0) {
    errors.record(errno, itemPath);
  }
  return errors.take();
}

}  // namespace foundation
