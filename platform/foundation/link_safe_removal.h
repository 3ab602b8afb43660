#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"

namespace foundation {

// Removes the item at an absolute path, a directory with everything in it,
// acting only through directory descriptors opened with O_NOFOLLOW: each
// component on the way down is opened relative to the one above it, and the
// tree is emptied with unlinkat() relative to the directory that holds each
// entry. No path string is resolved twice, so swapping a directory for a
// symbolic link at any moment can make the removal fail, but never lead it
// outside the item. It never enters another mount (told apart by mount id,
// so a bind mount of the same file system counts): a mount point inside the
// tree is left as it is and reported, the rest of the tree is removed. Large
// trees are emptied by a few workers, one directory at a time each (see
// parallel_tree_removal.h). Refuses "/" and paths with "..". Returns the
// first error.
//
// With an ownership rule the removal acts for an unprivileged user: it goes
// ahead only when that user owns the item, or a directory strictly below
// `root` on the way down to it, judged on the descriptors it actually opens;
// otherwise nothing of the item is touched and the error says so.
struct OwnershipRule {
  uid_t uid = 0;
  std::string root;  // an absolute, canonical directory above the item
};

struct RemovalOptions {
  std::optional<OwnershipRule> owner;
};

[[nodiscard]] std::optional<NSError> removeItemWithoutFollowingLinks(std::string_view path,
                                                                     const RemovalOptions& options = {});

}  // namespace foundation
