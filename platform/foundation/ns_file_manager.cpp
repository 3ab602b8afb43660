#include "platform/foundation/ns_file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/ns_string_path.h"
#include "platform/posix/unique_fd.h"
#include "removal/link_safe_removal.h"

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
  const std::vector<std::string_view> components = pathNameComponents(path);
  for (size_t i = 0; directory && i + 1 < components.size(); ++i) {
    // The next directory is opened before reset drops the current one, which the lookup still
    // needs. A failed open leaves no descriptor and so ends the loop.
    directory.reset(::openat(directory.get(), std::string(components[i]).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!directory) return false;
  if (components.empty()) return true;
  struct stat info {};
  return ::fstatat(directory.get(), std::string(components.back()).c_str(), &info, 0) == 0;
}

}  // namespace

bool NSFileManager::fileExistsAtPath(std::string_view path) const {
  // A zero byte would end the path early for stat, so "/a\0b" would be answered for "/a".
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string terminated(path);
  struct stat info {};
  if (::stat(terminated.c_str(), &info) == 0) return true;
  // A relative path is not walked, since the walk starts at "/".
  return errno == ENAMETOOLONG && path.front() == '/' && existsByWalking(path);
}

bool NSFileManager::removeItemAtPath(std::string_view path, NSError* error) const {
  return removeItemAtPath(path, error, removal::RemovalOptions{});
}

bool NSFileManager::removeItemAtPath(std::string_view path, NSError* error, const removal::RemovalOptions& options) const {
  auto failure = removal::removeItemWithoutFollowingLinks(path, options);
  if (!failure) return true;
  if (error != nullptr) *error = std::move(*failure);
  return false;
}

}  // namespace foundation
