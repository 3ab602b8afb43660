#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/thread_credentials.h"
#include "platform/posix/unique_fd.h"
#include "removal/first_error.h"
#include "removal/link_safe_removal.h"
#include "removal/work_allowance.h"

namespace removal {

// What a tree removal must hold to for every entry it removes.
struct TreeRules {
  std::uint64_t mountId = 0;  // never enter, nor unlink, anything on another mount
  // Whose entries go, when the removal acts for an unprivileged user.
  struct Owners {
    uid_t uid = 0;
    bool rootToo = false;
    [[nodiscard]] bool admit(uid_t owner) const { return owner == uid || (rootToo && owner == 0); }
  };
  std::optional<Owners> owners;
  size_t descriptorBudget = kDefaultRemovalDescriptors;
  // 0: chosen from the file system and the processors (removal_strategy.h).
  unsigned workers = 0;
  // Threads that only close removed directories (the close frees their
  // blocks, which may wait on the disk); none: chosen as the workers are.
  std::optional<unsigned> directoryClosers;
  // Caps on both, whoever chose them (a user's share of the machine); none: no cap.
  std::optional<unsigned> mostWorkers;
  std::optional<unsigned> mostDirectoryClosers;
  // Files unlinked at a time in inode order in a folder bigger than one
  // read; 0: a batch at a time; none: chosen as the workers are.
  std::optional<std::size_t> inodeWindowFiles;
  const RemovalSeam* seam = nullptr;  // a test's hook; none in the product
  // The user whose rights every thread of the walk acts with (the calling
  // thread already does); none: the process's own.
  const posix::Credentials* actAs = nullptr;
  // Charged for every entry met; when it says no, the walk stops. None: no limit.
  WorkAllowance* allowance = nullptr;
};

// Removes the entry `name` of the directory open as `parent` (an O_PATH
// descriptor will do) at `parentPath`, a directory with everything in it.
//
// Every directory of the tree is a task: it is opened relative to its
// parent's descriptor with O_NOFOLLOW and judged on that descriptor (mount,
// owner), its entries are read a batch at a time and the batch's files are
// unlinked relative to it before the next is read, its subdirectories become
// tasks of their own, and it is removed by whoever finishes its last child.
// A directory that has handed out many subdirectories stops reading and
// reads again from the start once they are done, so neither memory nor the
// task list follows a folder's size. A directory on another mount is never
// entered; one deeper than the walk descends is left; an entry that is no
// longer a directory when opened (swapped for a link or a file) is unlinked
// as it is, one that has become a directory is descended into. Open
// directories are held within `rules.descriptorBudget`: past it, idle ones
// are closed and reopened (and checked to be the same directory) when
// needed. Records every failure in `errors`, which keeps the first.
//
// The calling thread starts alone; helper threads join once the tree has
// shown enough directories to pay for them, and with them, on a mount that
// discards freed blocks, the threads that close removed directories, whose
// time goes mostly in waiting on the disk. Where the file system gains by
// inode order, a folder bigger than one read first loses its files in inode
// windows across the whole folder. How many of each the file system gets is
// in removal_strategy.cpp, with the measurements behind it.
// A failure that throws in any of them stops the others, which are joined
// before this returns, and is recorded as the removal's failure.
void removeEntryTree(int parent, const std::string& parentPath, const std::string& name, const TreeRules& rules,
                     FirstError& errors);

// Empties the directory open as `top` (the item at `topPath`, on the mount
// `mountId`), leaving the directory itself for the caller to remove.
void emptyDirectoryTree(posix::UniqueFd top, const std::string& topPath, std::uint64_t mountId, FirstError& errors);
void emptyDirectoryTree(posix::UniqueFd top, const std::string& topPath, const TreeRules& rules, FirstError& errors);

}  // namespace removal
