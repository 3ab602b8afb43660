#include "removal/link_safe_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/foundation/ns_string_path.h"
#include "platform/posix/unique_fd.h"
#include "removal/file_identity.h"
#include "removal/first_error.h"
#include "removal/parallel_tree_removal.h"

namespace removal {

namespace {

bool isSymbolicLinkAt(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The components of an absolute path without "..", or nothing.
std::optional<std::vector<std::string>> componentsOf(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  for (const std::string_view component : foundation::pathNameComponents(path)) {
    if (component == "..") return std::nullopt;
    components.emplace_back(component);
  }
  return components;
}

// How many leading components of the item `root` makes up; nothing when the
// item does not lie at or below it (strictly below, when `strictly`).
std::optional<size_t> depthBelow(std::string_view root, const std::vector<std::string>& item, bool strictly) {
  const auto rootComponents = componentsOf(root);
  if (!rootComponents || rootComponents->size() > item.size()) return std::nullopt;
  if (strictly && rootComponents->size() == item.size()) return std::nullopt;
  for (size_t i = 0; i < rootComponents->size(); ++i) {
    if ((*rootComponents)[i] != item[i]) return std::nullopt;
  }
  return rootComponents->size();
}

std::string joined(const std::vector<std::string>& components, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + components[i];
  return path.empty() ? "/" : path;
}

std::optional<foundation::NSError> removeItem(std::string_view path, const RemovalOptions& options) {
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
  if (options.owner && !depthBelow(options.owner->root, *components, /*strictly=*/true)) {
    errors.refuse(foundation::NSError::Refusal::notOwnedByCaller, EPERM, itemPath);
    return errors.take();
  }
  // The location that admitted the item pins the mount: nothing between it
  // and the item may be another one. Without it, the item's own folder does.
  std::optional<size_t> withinDepth;
  if (options.within) {
    withinDepth = depthBelow(*options.within, *components, /*strictly=*/false);
    if (!withinDepth) {
      errors.record(EINVAL, itemPath);
      return errors.take();
    }
  }

  // Down to the parent, each component relative to the one above it, each
  // judged on the descriptor opened, so a directory swapped after it was
  // looked at cannot change the answer.
  posix::UniqueFd parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) {
    errors.record(errno, itemPath);
    return errors.take();
  }
  const auto mountOf = [&](int fd) -> std::optional<std::uint64_t> {
    const auto identity = fileIdentityAt(fd);
    if (!identity) errors.record(errno, itemPath);
    return identity ? std::optional(identity->mountId) : std::nullopt;
  };
  std::optional<std::uint64_t> allowedMount;
  if (withinDepth == 0 && !(allowedMount = mountOf(parent.get()))) return errors.take();
  for (size_t i = 0; i + 1 < components->size(); ++i) {
    const char* name = (*components)[i].c_str();
    if (options.seam) options.seam(RemovalStep::descend, parent.get(), name);
    posix::UniqueFd next(::openat(parent.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int code = errno;
      errors.record(code, itemPath, (code == ENOTDIR || code == ELOOP) && isSymbolicLinkAt(parent.get(), name));
      return errors.take();
    }
    if (withinDepth && i + 1 >= *withinDepth) {
      const auto mount = mountOf(next.get());
      if (!mount) return errors.take();
      if (!allowedMount) {
        allowedMount = mount;  // the home or root itself: its own mount is fine
      } else if (*mount != *allowedMount) {
        errors.refuse(foundation::NSError::Refusal::mountPoint, EXDEV, joined(*components, i + 1));
        return errors.take();
      }
    }
    parent = std::move(next);
  }
  if (!allowedMount && !(allowedMount = mountOf(parent.get()))) return errors.take();

  TreeRules rules{
      .mountId = *allowedMount,
      .owners = std::nullopt,
      .descriptorBudget = options.descriptorBudget,
      .workers = options.workers,
      .directoryClosers = options.directoryClosers,
      .mostWorkers = options.mostWorkers,
      .mostDirectoryClosers = options.mostDirectoryClosers,
      .inodeWindowFiles = options.inodeWindowFiles,
      .seam = options.seam ? &options.seam : nullptr,
      .actAs = options.actAs ? &*options.actAs : nullptr,
      .allowance = options.allowance,
  };
  if (options.owner) rules.owners = TreeRules::Owners{options.owner->uid, options.owner->rootOwnedEntriesToo};
  removeEntryTree(parent.get(), joined(*components, components->size() - 1), components->back(), rules, errors);
  return errors.take();
}

}  // namespace

std::optional<foundation::NSError> removeItemWithoutFollowingLinks(std::string_view path, const RemovalOptions& options) {
  // Nothing thrown leaves the removal: the request fails, the helper goes on.
  try {
    if (options.actAs) {
      const posix::ScopedThreadCredentials asUser(*options.actAs);
      if (!asUser.active()) return foundation::NSError{asUser.error(), std::string(path)};
      return removeItem(path, options);
    }
    return removeItem(path, options);
  } catch (const std::bad_alloc&) {
    return foundation::NSError{ENOMEM, std::string(path)};
  } catch (...) {
    return foundation::NSError{ECANCELED, std::string(path), false, foundation::NSError::Refusal::stopped};
  }
}

}  // namespace removal
