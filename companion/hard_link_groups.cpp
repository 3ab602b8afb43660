#include "companion/hard_link_groups.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace mossgate::companion {

size_t HardLinkGroups::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
}

void HardLinkGroups::offer(size_t tree, const struct stat& status, size_t part) {
  const Key key{status.st_dev, status.st_ino};
  Shard& shard = shards_[KeyHash()(key) % shards_.size()];
  const std::lock_guard lock(shard.mutex);
  auto [found, first] = shard.groups.try_emplace(key);
  Group& group = found->second;
  if (first) {
    group.bytes = static_cast<std::int64_t>(status.st_blocks) * 512;
    group.tree = tree;
    group.part = part;
  } else if (part != group.part) {
    group.part = kNoPart;
  }
  group.links = status.st_nlink;
  group.seen += 1;
  if (tree == group.tree) return;
  if (tree < group.tree) std::swap(tree, group.tree);
  const auto at = std::ranges::lower_bound(group.otherTrees, tree);
  if (at == group.otherTrees.end() || *at != tree) group.otherTrees.insert(at, tree);
}

std::vector<std::int64_t> HardLinkGroups::settledBytes(size_t trees, std::vector<SharedLinks>* shared) const {
  std::vector<std::int64_t> bytes(trees, 0);
  for (const Shard& shard : shards_) {
    const std::lock_guard lock(shard.mutex);
    for (const auto& [key, group] : shard.groups) {
      if (group.seen < group.links || group.tree >= trees) continue;
      if (shared != nullptr && !group.otherTrees.empty()) {
        SharedLinks links{.bytes = group.bytes, .trees = {group.tree}};
        links.trees.insert(links.trees.end(), group.otherTrees.begin(), group.otherTrees.end());
        shared->push_back(std::move(links));
      } else {
        bytes[group.tree] += group.bytes;
      }
    }
  }
  return bytes;
}

std::vector<std::int64_t> HardLinkGroups::settledPartBytes(size_t parts) const {
  std::vector<std::int64_t> bytes(parts, 0);
  for (const Shard& shard : shards_) {
    const std::lock_guard lock(shard.mutex);
    for (const auto& [key, group] : shard.groups) {
      if (group.seen >= group.links && group.part < parts) bytes[group.part] += group.bytes;
    }
  }
  return bytes;
}

}  // namespace mossgate::companion
