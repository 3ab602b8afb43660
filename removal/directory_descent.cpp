#include "removal/directory_descent.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/posix/directory_flags.h"

namespace removal {

posix::UniqueFd openDirectoryBeneath(int from, std::span<const std::string_view> names) {
  if (names.empty()) return posix::UniqueFd(::openat(from, ".", posix::kOpenDirectoryToRead));
  posix::UniqueFd directory;
  int parent = from;
  for (const std::string_view name : names) {
    if (name == "..") {
      errno = EINVAL;
      return {};
    }
    directory = posix::UniqueFd(::openat(parent, std::string(name).c_str(), posix::kOpenDirectoryToRead));
    if (!directory) return {};
    parent = directory.get();
  }
  return directory;
}

}  // namespace removal
