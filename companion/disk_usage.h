#pragma once

// Allocated size of file trees, measured in parallel across directories.
// Entries are looked at relative to their directory's descriptor, no link is
// followed, no mount is crossed, and an inode with several hard links counts
// once, and only when all its links lie in what is measured together
// (deleting those trees would free it; deleting fewer would not).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "companion/hard_link_groups.h"

namespace mossgate::companion {

// One folder at a tree's first level, with everything in it; or, named "",
// the files at that level together.
struct TreePart {
  std::string name;
  std::int64_t bytes = 0;  // a hard-link group only when all its links lie in this part
  std::int64_t items = 0;
  std::int64_t newestModified = 0;
};

struct TreeUsage {
  std::int64_t bytes = 0;  // allocated (st_blocks), not apparent size
  std::int64_t items = 0;  // entries of every type, the tree's root included
  // The newest modification time (seconds since the epoch) of those
  // entries, read from the same stat as their size; 0 for nothing there.
  std::int64_t newestModified = 0;
  std::vector<std::string> unreadableDirectories;
  std::vector<TreePart> parts;  // for trees in DiskUsageOptions::partsOf; largest first
  bool present = false;  // something was at the path
};

// Running totals the printer may sample at any moment; workers only add.
struct ScanProgress {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::int64_t> items{0};
  std::atomic<std::int64_t> unreadableDirectories{0};
  std::atomic<std::int64_t> projectFoldersSearched{0};  // project discovery, before the measuring
};

struct DiskUsageOptions {
  unsigned threads = 0;            // 0: one per processor, at most 8
  ScanProgress* progress = nullptr;  // optional
  // Called on a worker as each tree is fully read, with its figures so far:
  // hard-link groups are settled only when all trees are done.
  std::function<void(size_t tree, const TreeUsage& usage)> treeMeasured;
  // When given, inodes linked from several trees go here and count in none
  // of them; otherwise each counts in the lowest-numbered tree holding it.
  std::vector<SharedLinks>* sharedLinks = nullptr;
  // Trees (by number) whose first level is also measured part by part, by
  // the same walk: what a user sees on looking inside.
  std::vector<bool> partsOf;
};

// Measures each path below `base` (an absolute directory, opened as given);
// each path is relative to it (or absolute, then walked from "/") and walked
// without following links. Results are in the order of `relativePaths`.
[[nodiscard]] std::vector<TreeUsage> measureTrees(const std::string& base, const std::vector<std::string>& relativePaths,
                                                  const DiskUsageOptions& options = {});

}  // namespace mossgate::companion
