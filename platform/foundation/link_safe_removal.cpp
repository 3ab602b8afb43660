#include "platform/foundation/link_safe_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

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

// Empties the directory open as `root` (found at `rootPath`), depth first with
// an explicit stack. Entries that turn out not to be directories when opened
// (a directory swapped for a link or a file) are unlinked as they are.
void removeContents(UniqueDir root, const std::string& rootPath, FirstError& errors) {
  struct Frame {
    UniqueDir dir;
    std::string path;
  };
  std::vector<Frame> stack;
  stack.push_back({std::move(root), rootPath});

  while (!stack.empty()) {
    Frame& top = stack.back();
    const int topFd = ::dirfd(top.dir.get());
    errno = 0;
    const dirent* entry = ::readdir(top.dir.get());
    if (entry == nullptr) {
      if (errno != 0) errors.record(errno, top.path);
      Frame finished = std::move(top);
      stack.pop_back();
      if (stack.empty()) break;  // the caller removes the root itself
      const std::string name = finished.path.substr(finished.path.rfind('/') + 1);
      finished.dir.reset();
      if (::unlinkat(::dirfd(stack.back().dir.get()), name.c_str(), AT_REMOVEDIR) != 0)
        errors.record(errno, finished.path);
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string childPath = top.path + "/" + std::string(name);

    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isDirectory = ::fstatat(topFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (!isDirectory) {
      if (::unlinkat(topFd, entry->d_name, 0) == 0) continue;
      if (errno != EISDIR) {  // EISDIR: replaced by a directory since readdir; descend below
        errors.record(errno, childPath);
        continue;
      }
    }
    if (stack.size() >= kMaxTreeDepth) {
      errors.record(EMFILE, childPath);
      continue;
    }
    posix::UniqueFd child(::openat(topFd, entry->d_name, kOpenDirectoryFlags));
    if (!child) {
      if (errno == ELOOP || errno == ENOTDIR) {
        // No longer a directory: whatever stands there now is removed as
        // itself. unlinkat never follows a link.
        if (::unlinkat(topFd, entry->d_name, 0) != 0 && errno != ENOENT) errors.record(errno, childPath);
      } else if (errno != ENOENT) {
        errors.record(errno, childPath);
      }
      continue;
    }
    UniqueDir childDir(::fdopendir(child.get()));
    if (!childDir) {
      errors.record(errno, childPath);
      continue;
    }
    (void)child.release();  // now owned by childDir
    stack.push_back({std::move(childDir), std::move(childPath)});
  }
}

}  // namespace

std::optional<NSError> removeItemWithoutFollowingLinks(std::string_view path) {
  const std::string itemPath(path);
  FirstError errors;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    errors.record(EINVAL, itemPath);
    return errors.take();
  }

  std::vector<std::string> components;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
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
