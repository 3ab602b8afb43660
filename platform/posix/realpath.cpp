/*
 * Resolves a path through the C library and gives either the resolved string or an errno value,
 * never both; realpath() is realpathWithError() with the reason dropped.
 */
#include "platform/posix/realpath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace posix {

RealpathResult realpathWithError(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return {std::nullopt, EINVAL};
  // realpath(3) needs a terminated string, which a string_view does not promise.
  const std::string terminated(path);
  errno = 0;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(terminated.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return {std::nullopt, errno != 0 ? errno : EINVAL};
  return {std::string(resolved.get()), 0};
}

std::optional<std::string> realpath(std::string_view path) { return realpathWithError(path).resolved; }

}  // namespace posix
