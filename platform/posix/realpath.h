#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace posix {

// realpath(3) with a library-allocated buffer that is always freed. A path
// holding a NUL byte names no file, so it fails rather than being cut short.
[[nodiscard]] std::optional<std::string> realpath(std::string_view path);

// The same, saying why it failed: `error` is realpath(3)'s errno (EINVAL for
// a path holding a NUL byte) when `resolved` is empty, and 0 otherwise.
struct RealpathResult {
  std::optional<std::string> resolved;
  int error = 0;
};
[[nodiscard]] RealpathResult realpathWithError(std::string_view path);

// Whether realpath(3) failed only because the path does not exist: a missing
// component (ENOENT) or a missing parent that is a plain file (ENOTDIR).
[[nodiscard]] constexpr bool isMissingPathError(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether the path is missing or, for the thread's credentials, hidden: a
// folder on the way cannot be searched (EACCES). To whoever asks, the two
// must look the same, or an answer would tell what the folder holds.
[[nodiscard]] constexpr bool isMissingOrHiddenPathError(int error) {
  return isMissingPathError(error) || error == EACCES;
}

}  // namespace posix
