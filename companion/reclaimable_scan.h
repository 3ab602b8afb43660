#pragma once

// What the catalogue's targets and the user's projects hold in one home:
// each target broken into the items that would be removed, with their
// measured sizes, all measured together so that a hard-link group counts
// only when every link of it lies in what is measured.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companion/catalogue.h"
#include "companion/companion_settings.h"
#include "companion/disk_usage.h"
#include "helper/admission/caller.h"

namespace mossgate::companion {

struct ReclaimableItem {
  std::string path;  // absolute, as it will be removed
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
  const CatalogueTarget* target = nullptr;  // nothing for a path named by the user
  // Removed after the item itself is gone, never before: a trash entry's
  // info/ record, which would otherwise leave the Trash listing a ghost.
  std::vector<std::string> companions;
  std::vector<std::string> unreadableDirectories;
  std::int64_t lastModified = 0;  // the newest modification in it, seconds since the epoch
  // For a catalogue folder cleaned whole: its first level, folder by folder.
  std::vector<TreePart> parts;
};

struct TargetUsage {
  const CatalogueTarget* target = nullptr;
  bool present = false;  // the location exists in this home
  bool selected = false;  // in --selected and the widget's figure
  bool quickClean = false;  // in the quick clean, after the settings
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
  // Newest modification time of anything in its items (seconds since the
  // epoch), and the whole days since then; none when it holds nothing.
  std::int64_t lastModified = 0;
  std::optional<std::int64_t> ageDays;
  std::vector<ReclaimableItem> items;
  std::vector<std::string> unreadableDirectories;
  std::vector<std::string> leftOut;  // entries the helper would refuse, never offered
};

struct ProjectUsage {
  std::string path;
  std::int64_t lastModified = 0;  // seconds since the epoch
  std::int64_t ageDays = 0;       // whole days untouched
  bool selected = false;          // untouched for the settings' stale age or longer
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
  std::vector<ReclaimableItem> buildFolders;
};

// Inodes hard-linked from several items: only removing all of those items
// frees them, so no one item's figure holds them.
struct LinksAcrossItems {
  std::int64_t bytes = 0;
  std::vector<std::string> itemPaths;  // sorted, two or more
};

struct ReclaimableScan {
  std::vector<TargetUsage> targets;    // largest first, then in catalogue order
  std::vector<ProjectUsage> projects;  // largest first, then by path
  std::vector<LinksAcrossItems> linksAcrossItems;

  // What removing exactly these items (of this scan) frees: their own
  // figures, and the inodes linked only from among them. Every figure of a
  // selection (the scan's, the dry run's, the app's, the widget's) is this.
  [[nodiscard]] std::int64_t bytesFreedBy(const std::vector<ReclaimableItem>& items) const;

  // What --selected, the quick clean and `--only ID...` remove: the chosen
  // targets' items, for the projects target the selected projects', and
  // for a project's id (its path) that project's.
  [[nodiscard]] std::vector<ReclaimableItem> selectedItems() const;
  [[nodiscard]] std::vector<ReclaimableItem> quickCleanItems() const;
  [[nodiscard]] std::vector<ReclaimableItem> itemsOf(const std::vector<std::string>& ids) const;

  [[nodiscard]] std::int64_t selectedBytes() const;
  [[nodiscard]] std::int64_t quickCleanBytes() const;
};

// What a row holds one level down, largest first, as a user looks inside:
// a folder cleaned whole shows its own folders (and its files together),
// a target of many items or a project shows the items.
struct InsidePart {
  std::string path;  // absolute
  bool filesTogether = false;  // the files directly in `path`, not `path` itself
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
  std::int64_t lastModified = 0;  // seconds since the epoch; 0 for nothing in it
};
[[nodiscard]] std::vector<InsidePart> partsInside(const std::vector<ReclaimableItem>& items);

struct ScanRequest {
  std::string home;
  Caller caller;
  CompanionSettings settings;
  // Which targets to measure; all when empty.
  std::function<bool(const CatalogueTarget&)> include;
  std::int64_t now = 0;  // seconds since the epoch, for the projects' ages
  ScanProgress* progress = nullptr;
  // Each target as soon as its items are read (figures before hard-link
  // groups are settled), on a scanning thread; the scan's result has the final ones.
  std::function<void(const TargetUsage&)> targetMeasured;
  // The same for each project, once its build folders are read.
  std::function<void(const ProjectUsage&)> projectMeasured;
};

[[nodiscard]] ReclaimableScan scanReclaimable(const ScanRequest& request);

// Measures absolute paths together (what a clean plans to remove, or what it
// left behind), none followed through a link below `home` or "/".
[[nodiscard]] std::vector<TreeUsage> measurePaths(const std::string& home, const std::vector<std::string>& paths);

}  // namespace mossgate::companion
