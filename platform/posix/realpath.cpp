#include "platform/posix/realpath.h"

#include <cstdlib>
#include <memory>

namespace posix {

std::optional<std::string> realpath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(path);
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(terminated.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace posix
