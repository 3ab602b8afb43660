#pragma once

// Hard-link groups met while measuring: a file with several links is freed
// only when every one of its links goes, so it counts only when all of them
// lie inside what is measured together, and then once.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mossgate::companion {

// Inodes freed only by removing every one of several trees together.
struct SharedLinks {
  std::int64_t bytes = 0;
  std::vector<size_t> trees;  // ascending, two or more
};

class HardLinkGroups {
 public:
  static constexpr size_t kNoPart = SIZE_MAX;

  // Records one link of a non-directory with more than one link, found in
  // tree number `tree` (in part `part` of it, when its parts are measured).
  // Safe to call from several threads.
  void offer(size_t tree, const struct stat& status, size_t part = kNoPart);

  // The allocated bytes of each group whose every link was offered, given to
  // the lowest-numbered tree that holds one of them: one entry per tree.
  // With `shared`, a group whose links lie in several trees is put there
  // instead, with those trees, and given to none.
  [[nodiscard]] std::vector<std::int64_t> settledBytes(size_t trees, std::vector<SharedLinks>* shared = nullptr) const;

  // The same for parts: a group counts in a part only when all its links lie in it.
  [[nodiscard]] std::vector<std::int64_t> settledPartBytes(size_t parts) const;

 private:
  struct Key {
    dev_t device;
    ino_t inode;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept;
  };
  struct Group {
    std::int64_t bytes = 0;
    nlink_t links = 0;  // as the last link offered saw it
    nlink_t seen = 0;
    size_t tree = 0;  // the lowest tree holding one of them
    std::vector<size_t> otherTrees;  // any others, ascending; seldom more than one
    size_t part = kNoPart;  // the part all its links were found in, if one
  };
  // Sharded so that workers seldom meet on a lock.
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<Key, Group, KeyHash> groups;
  };
  std::array<Shard, 32> shards_;
};

}  // namespace mossgate::companion
