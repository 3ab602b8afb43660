#pragma once

// What the catalogue's targets hold in one home: each target broken into the
// items the helper would be asked to remove, with their measured sizes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "companion/catalogue.h"
#include "companion/disk_usage.h"
#include "helper/admission/caller.h"

namespace mossgate::companion {

struct ReclaimableItem {
  std::string path;  // absolute, as it will be sent to the helper
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
};

struct TargetUsage {
  const CatalogueTarget* target = nullptr;
  bool present = false;  // the location exists in this home
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
  std::vector<ReclaimableItem> items;
  std::vector<std::string> unreadableDirectories;
  std::vector<std::string> leftOut;  // entries the helper would refuse, never offered
};

struct ReclaimableScan {
  std::vector<TargetUsage> targets;  // largest first, then in catalogue order

  [[nodiscard]] std::int64_t bytes(const std::function<bool(const CatalogueTarget&)>& which) const;
  [[nodiscard]] std::int64_t selectedBytes() const;
  [[nodiscard]] std::int64_t quickCleanBytes() const;
};

// Scans the targets of the catalogue that `include` accepts in `home`.
[[nodiscard]] ReclaimableScan scanReclaimable(const std::string& home, const Caller& caller,
                                              const std::function<bool(const CatalogueTarget&)>& include,
                                              ScanProgress* progress = nullptr);

// Measures absolute paths (what a clean leaves behind), none followed through a link below `home` or "/".
[[nodiscard]] std::vector<TreeUsage> measurePaths(const std::string& home, const std::vector<std::string>& paths);

}  // namespace mossgate::companion
