#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/first_error.h"
#include "platform/posix/unique_fd.h"

namespace foundation {

// Empties the directory open as `top` (the item at `topPath`, on the mount
// `mountId`), leaving the directory itself for the caller to remove.
//
// Every directory of the tree is one task: it is opened relative to its
// parent's descriptor with O_NOFOLLOW, its entries are unlinked relative to
// it, its subdirectories become tasks of their own, and it is removed by
// whoever finishes its last child. A directory on another mount is never
// entered: it is reported as a mount point and left as it is. Entries that
// are no longer directories when opened (swapped for a link or a file) are
// unlinked as they are. Records every failure in `errors`, which keeps the
// first.
//
// The calling thread starts alone; helper threads, one fewer than the cores
// (at least one, at most seven), join only once the tree has shown enough
// directories to pay for them.
void emptyDirectoryTree(posix::UniqueFd top, const std::string& topPath, std::uint64_t mountId, FirstError& errors);

}  // namespace foundation
