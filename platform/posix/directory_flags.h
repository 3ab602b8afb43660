#pragma once

// How every walk opens a directory it is about to read: for reading, as a
// directory or not at all, never through a symbolic link (a link swapped in
// for a directory fails with ELOOP or ENOTDIR), and never inherited by a
// program started meanwhile.

#include <fcntl.h>

namespace posix {

inline constexpr int kOpenDirectoryToRead = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace posix
