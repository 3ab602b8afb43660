#include "platform/foundation/link_safe_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/file_identity.h"
#include "platform/foundation/first_error.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/foundation/parallel_tree_removal.h"
#include "platform/posix/unique_fd.h"

namespace foundation {

namespace {

constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isSymbolicLinkAt(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The components of an absolute path without "..", or nothing.
std::optional<std::vector<std::string>> componentsOf(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  for (const std::string_view component : pathNameComponents(path)) {
    if (component == "..") return std::nullopt;
    components.emplace_back(component);
  }
  return components;
}

// How many leading components of the item belong to the ownership rule's
// root; nothing when the item does not lie strictly below it.
std::optional<size_t> rootDepthOf(const OwnershipRule& rule, const std::vector<std::string>& item) {
  const auto root = componentsOf(rule.root);
  if (!root || root->size() >= item.size()) return std::nullopt;
  for (size_t i = 0; i < root->size(); ++i) {
    if ((*root)[i] != item[i]) return std::nullopt;
  }
  return root->size();
}

}  // namespace

std::optional<NSError> removeItemWithoutFollowingLinks(std::string_view path, const RemovalOptions& options) {
  const std::string itemPath(path);
  FirstError errors;
  const auto components = componentsOf(path);
  if (!components) {
    errors.record(EINVAL, itemPath);
    return errors.take();
  }
  if (components->empty()) {  // never remove the root directory
    errors.record(EPERM, itemPath);
    return errors.take();
  }
  std::optional<size_t> rootDepth;
  if (options.owner) {
    rootDepth = rootDepthOf(*options.owner, *components);
    if (!rootDepth) {
      errors.refuse(NSError::Refusal::notOwnedByCaller, EPERM, itemPath);
      return errors.take();
    }
  }

  // Down to the parent, each component relative to the one above it. The
  // ownership rule is judged on these descriptors, so a directory swapped
  // after it was opened cannot change the answer.
  bool ownsDirectoryOnTheWay = false;
  posix::UniqueFd parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) {
    errors.record(errno, itemPath);
    return errors.take();
  }
  for (size_t i = 0; i + 1 < components->size(); ++i) {
    const char* name = (*components)[i].c_str();
    posix::UniqueFd next(::openat(parent.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int code = errno;
      errors.record(code, itemPath, (code == ENOTDIR || code == ELOOP) && isSymbolicLinkAt(parent.get(), name));
      return errors.take();
    }
    if (rootDepth && i >= *rootDepth) {  // strictly below the root
      struct stat info {};
      if (::fstat(next.get(), &info) != 0) {
        errors.record(errno, itemPath);
        return errors.take();
      }
      ownsDirectoryOnTheWay = ownsDirectoryOnTheWay || info.st_uid == options.owner->uid;
    }
    parent = std::move(next);
  }

  const auto parentIdentity = fileIdentityAt(parent.get());
  const char* name = components->back().c_str();
  const auto item = parentIdentity ? fileIdentityAt(parent.get(), name) : std::nullopt;
  if (!item) {
    errors.record(errno, itemPath);
    return errors.take();
  }
  const auto refusalOf = [&](const FileIdentity& looked) {
    if (looked.mountId != parentIdentity->mountId) return NSError::Refusal::mountPoint;
    if (options.owner && !ownsDirectoryOnTheWay && looked.owner != options.owner->uid)
      return NSError::Refusal::notOwnedByCaller;
    return NSError::Refusal::none;
  };
  const auto refuse = [&](NSError::Refusal refusal) {
    errors.refuse(refusal, refusal == NSError::Refusal::mountPoint ? EXDEV : EPERM, itemPath);
    return errors.take();
  };
  if (const auto refusal = refusalOf(*item); refusal != NSError::Refusal::none) return refuse(refusal);

  if (!item->isDirectory()) {
    if (::unlinkat(parent.get(), name, 0) != 0) errors.record(errno, itemPath);
    return errors.take();
  }

  posix::UniqueFd directory(::openat(parent.get(), name, kOpenDirectoryFlags));
  if (!directory) {
    const int code = errno;
    errors.record(code, itemPath, code == ELOOP || code == ENOTDIR);
    return errors.take();
  }
  // The rules again, on what was opened: it must be the directory looked at.
  const auto opened = fileIdentityAt(directory.get());
  if (!opened) {
    errors.record(errno, itemPath);
    return errors.take();
  }
  if (!opened->isSameFileAs(*item)) {
    errors.record(EBUSY, itemPath);  // replaced between the look and the open
    return errors.take();
  }
  if (const auto refusal = refusalOf(*opened); refusal != NSError::Refusal::none) return refuse(refusal);

  emptyDirectoryTree(std::move(directory), itemPath, parentIdentity->mountId, errors);
  if (::unlinkat(parent.get(), name, AT_REMOVEDIR) != 0) errors.record(errno, itemPath);
  return errors.take();
}

}  // namespace foundation
