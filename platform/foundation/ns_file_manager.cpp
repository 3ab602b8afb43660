#include "platform/foundation/ns_file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/foundation/link_safe_removal.h"
#include "platform/posix/unique_fd.h"

namespace foundation {

NSFileManager& NSFileManager::defaultManager() {
  static NSFileManager manager;
  return manager;
}

namespace {

// stat(2) gives up on paths of PATH_MAX bytes or more; walk those one
// component at a time, following links as stat would.
bool existsByWalking(std::string_view path) {
  posix::UniqueFd directory(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return false;
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string component(path.substr(start, end - start));
    start = end + 1;
    if (component.empty()) continue;
    if (start >= path.size()) {
      struct stat info {};
      return ::fstatat(directory.get(), component.c_str(), &info, 0) == 0;
    }
    posix::UniqueFd next(::openat(directory.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next) return false;
    directory = std::move(next);
  }
  return true;
}

}  // namespace

bool NSFileManager::fileExistsAtPath(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string terminated(path);
  struct stat info {};
  if (::stat(terminated.c_str(), &info) == 0) return true;
  return errno == ENAMETOOLONG && path.front() == '/' && existsByWalking(path);
}

bool NSFileManager::removeItemAtPath(std::string_view path, NSError* error) const {
  auto failure = removeItemWithoutFollowingLinks(path);
  if (!failure) return true;
  if (error != nullptr) *error = std::move(*failure);
  return false;
}

}  // namespace foundation
