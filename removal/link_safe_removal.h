#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/posix/thread_credentials.h"
#include "removal/work_allowance.h"

namespace removal {

// Removes the item at an absolute path, a directory with everything in it,
// acting only through directory descriptors opened with O_NOFOLLOW: each
// component on the way down is opened relative to the one above it, and the
// tree is emptied with unlinkat() relative to the directory that holds each
// entry. No path string is resolved twice, so swapping a directory for a
// symbolic link at any moment can make the removal fail, but never lead it
// outside the item. It never enters another mount (told apart by mount id,
// so a bind mount of the same file system counts): a mount point inside the
// tree is left as it is and reported, the rest of the tree is removed. Large
// trees are emptied by a few workers (see parallel_tree_removal.h). Refuses
// "/" and paths with "..". Returns the first error, in the order of a
// depth-first removal with names sorted, whichever worker met it.
//
// With an ownership rule the removal acts for an unprivileged user and
// removes only what that user's own `rm -rf` could, plus root's leftovers in
// the user's own home: every entry it removes, the item first, is judged on
// what it opened or looked at just before. An entry of anyone else is a
// failure of its own and left as it is, and so is the folder holding it.
struct OwnershipRule {
  uid_t uid = 0;
  std::string root;  // an absolute, canonical directory strictly above the item
  // In the user's own home: entries of root's go too (a `sudo make` left
  // them there); below a shared root such as /tmp only the user's own go.
  bool rootOwnedEntriesToo = false;
};

// The steps of a removal where what it meets may have changed since it read
// or looked at it: a test's seam for swapping entries at the worst moment.
enum class RemovalStep {
  descend,          // about to open `name` in `directory` on the way down to the item
  openDirectory,    // about to open the directory entry `name` to empty it
  judgeEntry,       // about to look at the entry `name`, not a directory when read, to judge its owner
  unlinkEntry,      // about to unlink the entry `name`, not a directory when read
  removeDirectory,  // about to remove the emptied directory `name`
};
using RemovalSeam = std::function<void(RemovalStep step, int directory, const char* name)>;

// Descriptors a removal holds open at most, whatever the tree's shape: well
// under the helper's LimitNOFILE even with every connection removing at
// once. A tree needing more is removed all the same, reopening directories.
inline constexpr size_t kDefaultRemovalDescriptors = 64;

struct RemovalOptions {
  std::optional<OwnershipRule> owner;
  // The home or absolute root that admitted the item: every directory from
  // it down to the item must be on its mount (a mount at `within` itself is
  // fine), or the removal is refused, naming the mount. None: only the item
  // is compared with the folder holding it.
  std::optional<std::string> within;
  size_t descriptorBudget = kDefaultRemovalDescriptors;
  unsigned workers = 0;  // 0: the removal's own choice
  // Threads that only close removed directories; none: the removal's own choice.
  std::optional<unsigned> directoryClosers;
  // Caps on the two counts, whoever chose them; none: no cap.
  std::optional<unsigned> mostWorkers;
  std::optional<unsigned> mostDirectoryClosers;
  // Files unlinked at a time in inode order in a folder bigger than one
  // read; 0: a batch at a time; none: the removal's own choice.
  std::optional<std::size_t> inodeWindowFiles;
  RemovalSeam seam;      // for tests; empty in the product
  // Acts with this user's own rights, on every thread the removal uses: the
  // kernel then allows exactly what the user's own `rm -rf` could do, and
  // the walk's guards (no link followed, no mount crossed) still hold. A
  // removal that cannot take the user's rights does nothing.
  std::optional<posix::Credentials> actAs;
  // What the request may still do, charged per entry met, shared by every
  // item of one request; not owned. None: no limit, no client to lose.
  WorkAllowance* allowance = nullptr;
};

[[nodiscard]] std::optional<foundation::NSError> removeItemWithoutFollowingLinks(std::string_view path,
                                                                     const RemovalOptions& options = {});

}  // namespace removal
