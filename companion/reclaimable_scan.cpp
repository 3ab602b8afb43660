#include "companion/reclaimable_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "companion/helper_admission.h"
#include "companion/project_discovery.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/posix/unique_fd.h"
#include "removal/directory_descent.h"
#include "removal/directory_reader.h"

namespace mossgate::companion {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr char kTrashInfoSuffix[] = ".trashinfo";

// The names in `home`/`location`, reached without following a link; empty
// when the location is not a directory there.
std::vector<std::string> entryNames(const std::string& home, std::string_view location) {
  const posix::UniqueFd homeDirectory(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const posix::UniqueFd directory =
      homeDirectory ? removal::openDirectoryBeneath(homeDirectory.get(), foundation::pathNameComponents(location))
                    : posix::UniqueFd();
  std::vector<std::string> names;
  if (!directory) return names;
  removal::DirectoryReader reader;
  std::vector<removal::DirectoryEntry> batch;
  // A read that fails part-way leaves the names read so far.
  while (reader.read(directory.get(), batch) == 0 && !batch.empty()) {
    for (const auto& entry : batch) names.emplace_back(entry.name);
  }
  std::ranges::sort(names);
  return names;
}

bool locationExists(const std::string& home, std::string_view location) {
  const posix::UniqueFd homeDirectory(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto names = foundation::pathNameComponents(location);
  if (!homeDirectory || names.empty()) return false;
  const posix::UniqueFd directory =
      removal::openDirectoryBeneath(homeDirectory.get(), std::span(names).first(names.size() - 1));
  struct stat status {};
  return directory &&
         ::fstatat(directory.get(), std::string(names.back()).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Entries of a remainder that another target of the catalogue owns.
bool claimedByAnotherTarget(std::string_view location, const std::string& name) {
  // For a remainder at .cache, an entry named x is left out when some target's location is exactly
  // .cache/x.
  const std::string inner = std::string(location) + "/" + name;
  return std::ranges::any_of(catalogue(), [&inner](const CatalogueTarget& target) { return target.location == inner; });
}

ReclaimableItem itemAt(std::string path, const CatalogueTarget& target) {
  ReclaimableItem item;
  item.path = std::move(path);
  // Points at the catalogue's own entry, not at a copy, so the item depends on that entry staying
  // in place.
  item.target = &target;
  return item;
}

// A freedesktop Trash: each trashed item in files/ with its record in info/;
// a record without its item, or an item without its record, on its own.
std::vector<ReclaimableItem> trashItems(const std::string& home, const CatalogueTarget& target) {
  const std::string location = home + "/" + std::string(target.location);
  std::vector<std::string> records = entryNames(home, std::string(target.location) + "/info");  // sorted
  std::vector<bool> paired(records.size(), false);
  std::vector<ReclaimableItem> items;
  for (const std::string& name : entryNames(home, std::string(target.location) + "/files")) {
    ReclaimableItem item = itemAt(location + "/files/" + name, target);
    const std::string record = name + kTrashInfoSuffix;
    // lower_bound gives the first record not less than the wanted name, which may be a different
    // one, so equality is checked next. An item a.txt pairs only with a.txt.trashinfo.
    const auto found = std::ranges::lower_bound(records, record);
    if (found != records.end() && *found == record) {
      item.companions.push_back(location + "/info/" + record);
      paired[static_cast<size_t>(found - records.begin())] = true;
    }
    items.push_back(std::move(item));
  }
  // Records that no item claimed would otherwise never be offered, so each becomes an item of its
  // own.
  for (size_t i = 0; i < records.size(); ++i) {
    if (!paired[i]) items.push_back(itemAt(location + "/info/" + records[i], target));
  }
  return items;
}

std::string measuredName(const std::string& home, const std::string& path) {
  // With home /home/u, the path /home/u/.cache/x becomes .cache/x; the added 1 drops the slash,
  // which assumes that home has no trailing one. Home itself stays absolute, since nothing would
  // be left of its name.
  if (path != home && foundation::pathIsAtOrBelow(path, home)) return path.substr(home.size() + 1);
  return path;  // absolute: walked from "/"
}

std::optional<std::int64_t> daysSince(std::int64_t then, std::int64_t now) {
  // Zero is the starting value of the modification times, so it means that nothing was measured
  // rather than an age counted from 1970.
  if (then <= 0) return std::nullopt;
  // Part days are dropped, so 90000 seconds give 1 day. A time in the future gives 0 rather than a
  // negative age.
  return std::max<std::int64_t>(0, (now - then) / kSecondsPerDay);
}

// Projects in or at an excluded folder, and build folders that are, lie in
// or hold one, are not offered; nor is a project left with no build folder.
void leaveOutExcluded(std::vector<DiscoveredProject>& projects, const CompanionSettings& settings) {
  std::erase_if(projects, [&settings](DiscoveredProject& project) {
    const bool projectExcluded = std::ranges::any_of(settings.excludedPaths, [&project](const std::string& excluded) {
      return foundation::pathIsAtOrBelow(project.path, excluded);
    });
    // The folders are thinned out before the emptiness test below, so a project whose last build
    // folder is excluded goes as well.
    std::erase_if(project.buildFolders,
                  [&settings](const BuildFolder& folder) { return settings.excludesPath(folder.path); });
    return projectExcluded || project.buildFolders.empty();
  });
}

// The item a measured tree belongs to: itself or one of its companions.
struct Owner {
  size_t target;
  size_t item;
  friend bool operator==(const Owner&, const Owner&) = default;
};

// Inodes linked from several trees of one item count in that item; those
// linked from several items are kept aside, and each target's figure
// becomes what removing all of its items frees.
void settleLinksAcrossTrees(ReclaimableScan& scan, const std::vector<SharedLinks>& shared,
                            const std::vector<Owner>& owners) {
  for (const SharedLinks& links : shared) {
    std::vector<Owner> holders;
    for (const size_t tree : links.trees) {
      if (std::ranges::find(holders, owners[tree]) == holders.end()) holders.push_back(owners[tree]);
    }
    if (holders.size() == 1) {
      scan.targets[holders.front().target].items[holders.front().item].bytes += links.bytes;
      continue;
    }
    LinksAcrossItems across{.bytes = links.bytes, .itemPaths = {}};
    for (const Owner& holder : holders) across.itemPaths.push_back(scan.targets[holder.target].items[holder.item].path);
    std::ranges::sort(across.itemPaths);
    scan.linksAcrossItems.push_back(std::move(across));
  }
  for (TargetUsage& usage : scan.targets) usage.bytes = scan.bytesFreedBy(usage.items);
}

}  // namespace

std::vector<ReclaimableItem> ReclaimableScan::itemsOf(const std::vector<std::string>& ids) const {
  // Target ids and project paths share one list. An id that matches nothing is ignored, and a
  // repeated one adds nothing twice, because the loops run over the scan and not over the ids.
  const auto named = [&](std::string_view id) { return std::ranges::find(ids, id) != ids.end(); };
  std::vector<ReclaimableItem> items;
  bool selectedProjects = false;
  for (const TargetUsage& usage : targets) {
    if (!named(usage.target->id)) continue;
    if (usage.target->scope == TargetScope::projectDiscovery) {
      // The target's own items are not added here, as they include the build folders of projects
      // too recent to be selected.
      selectedProjects = true;
    } else {
      items.insert(items.end(), usage.items.begin(), usage.items.end());
    }
  }
  // The projects target brings the selected projects; a project's own id,
  // its path, brings that project whatever its age.
  for (const ProjectUsage& project : projects) {
    // One condition covers both ways in, so a project that is selected and also named is added
    // once.
    if ((selectedProjects && project.selected) || named(project.path)) {
      items.insert(items.end(), project.buildFolders.begin(), project.buildFolders.end());
    }
  }
  return items;
}

std::vector<ReclaimableItem> ReclaimableScan::selectedItems() const {
  std::vector<std::string> ids;
  for (const TargetUsage& usage : targets) {
    if (usage.selected) ids.emplace_back(usage.target->id);
  }
  // Going through itemsOf applies the project selection here too, so choosing the projects target
  // brings only the stale ones.
  return itemsOf(ids);
}

std::vector<ReclaimableItem> ReclaimableScan::quickCleanItems() const {
  std::vector<std::string> ids;
  for (const TargetUsage& usage : targets) {
    if (usage.quickClean) ids.emplace_back(usage.target->id);
  }
  return itemsOf(ids);
}

std::int64_t ReclaimableScan::bytesFreedBy(const std::vector<ReclaimableItem>& items) const {
  std::int64_t total = 0;
  std::vector<std::string_view> paths;
  for (const ReclaimableItem& item : items) {
    total += item.bytes;
    paths.push_back(item.path);
  }
  std::ranges::sort(paths);
  for (const LinksAcrossItems& links : linksAcrossItems) {
    if (std::ranges::all_of(links.itemPaths, [&paths](const std::string& path) {
          return std::ranges::binary_search(paths, std::string_view(path));
        })) {
      total += links.bytes;
    }
  }
  return total;
}

std::vector<InsidePart> partsInside(const std::vector<ReclaimableItem>& items) {
  std::vector<InsidePart> parts;
  if (items.size() == 1 && !items.front().parts.empty()) {
    const ReclaimableItem& folder = items.front();
    for (const TreePart& part : folder.parts) {
      parts.push_back({.path = part.name.empty() ? folder.path : folder.path + "/" + part.name,
                       .filesTogether = part.name.empty(),
                       .bytes = part.bytes,
                       .entries = part.items,
                       .lastModified = part.newestModified});
    }
  } else {
    for (const ReclaimableItem& item : items) {
      parts.push_back({.path = item.path,
                       .filesTogether = false,
                       .bytes = item.bytes,
                       .entries = item.entries,
                       .lastModified = item.lastModified});
    }
  }
  std::ranges::sort(parts, [](const InsidePart& a, const InsidePart& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
  });
  return parts;
}

std::int64_t ReclaimableScan::selectedBytes() const { return bytesFreedBy(selectedItems()); }
std::int64_t ReclaimableScan::quickCleanBytes() const { return bytesFreedBy(quickCleanItems()); }

ReclaimableScan scanReclaimable(const ScanRequest& request) {
  const std::string& home = request.home;
  ReclaimableScan scan;
  std::vector<DiscoveredProject> discovered;
  for (const CatalogueTarget& target : catalogue()) {
    if (request.include && !request.include(target)) continue;
    if (request.settings.excludesTarget(target.id)) continue;
    TargetUsage usage;
    usage.target = &target;
    usage.selected = target.selectedByDefault && !request.settings.unticked(target.id);
    usage.quickClean = request.settings.inQuickClean(target.id, target.quickClean);
    const std::string location = home + "/" + std::string(target.location);
    std::vector<ReclaimableItem> candidates;
    switch (target.scope) {
      case TargetScope::whole:
        usage.present = locationExists(home, target.location);
        if (usage.present) candidates.push_back(itemAt(location, target));
        break;
      case TargetScope::contents:
      case TargetScope::remainder:
        usage.present = locationExists(home, target.location);
        for (const std::string& name : entryNames(home, target.location)) {
          if (target.scope == TargetScope::remainder && claimedByAnotherTarget(target.location, name)) continue;
          candidates.push_back(itemAt(location + "/" + name, target));
        }
        break;
      case TargetScope::freedesktopTrash:
        usage.present = locationExists(home, target.location);
        candidates = trashItems(home, target);
        break;
      case TargetScope::projectDiscovery: {
        DiscoveryOptions options;
        options.roots = request.settings.projectRoots;
        if (request.progress != nullptr) options.foldersRead = &request.progress->projectFoldersSearched;
        for (const CatalogueTarget& other : catalogue()) {
          if (!other.location.empty()) options.skipped.push_back(home + "/" + std::string(other.location));
        }
        options.skipped.insert(options.skipped.end(), request.settings.excludedPaths.begin(),
                               request.settings.excludedPaths.end());
        discovered = discoverProjects(options);
        leaveOutExcluded(discovered, request.settings);
        usage.present = !discovered.empty();
        for (const DiscoveredProject& project : discovered) {
          for (const BuildFolder& folder : project.buildFolders) candidates.push_back(itemAt(folder.path, target));
        }
        break;
      }
    }
    for (ReclaimableItem& item : candidates) {
      if (request.settings.excludesPath(item.path)) continue;
      // The helper is never asked for what it would refuse; what the user
      // removes in-process comes only from this catalogue and discovery.
      if (target.remover == Remover::helper && !helperWouldAdmit(item.path, request.caller)) {
        usage.leftOut.push_back(std::move(item.path));
        continue;
      }
      usage.items.push_back(std::move(item));
    }
    scan.targets.push_back(std::move(usage));
  }

  // Every item and companion measured in one walk; `owners` maps each measured tree back.
  std::vector<std::string> names;
  std::vector<Owner> owners;
  std::vector<bool> partsOf;
  std::vector<size_t> waiting(scan.targets.size(), 0);
  for (size_t t = 0; t < scan.targets.size(); ++t) {
    for (size_t i = 0; i < scan.targets[t].items.size(); ++i) {
      const ReclaimableItem& item = scan.targets[t].items[i];
      names.push_back(measuredName(home, item.path));
      owners.push_back({t, i});
      partsOf.resize(names.size(), false);
      partsOf.back() = scan.targets[t].target->scope == TargetScope::whole;
      for (const std::string& companion : item.companions) {
        names.push_back(measuredName(home, companion));
        owners.push_back({t, i});
      }
      waiting[t] += 1 + item.companions.size();
    }
  }
  // Each project's build folders are the projects target's items, dealt
  // out in discovery order, as the projects are put together below.
  std::vector<ProjectUsage> provisionalProjects;
  std::vector<size_t> projectOfItem;
  std::vector<size_t> projectWaiting;
  for (size_t t = 0; t < scan.targets.size(); ++t) {
    if (scan.targets[t].target->scope != TargetScope::projectDiscovery) continue;
    for (const DiscoveredProject& found : discovered) {
      ProjectUsage project;
      project.path = found.path;
      project.lastModified = found.lastModified;
      project.ageDays = std::max<std::int64_t>(0, (request.now - found.lastModified) / kSecondsPerDay);
      project.selected =
          project.ageDays >= request.settings.staleProjectDays && !request.settings.unticked(project.path);
      provisionalProjects.push_back(std::move(project));
      projectWaiting.push_back(0);
      for (size_t i = 0; i < found.buildFolders.size() && projectOfItem.size() < scan.targets[t].items.size(); ++i) {
        projectOfItem.push_back(provisionalProjects.size() - 1);
        projectWaiting.back() += 1 + scan.targets[t].items[projectOfItem.size() - 1].companions.size();
      }
    }
  }
  std::mutex delivering;
  std::vector<TargetUsage> provisional = scan.targets;
  for (size_t t = 0; t < provisional.size(); ++t) {
    if (waiting[t] == 0 && request.targetMeasured) request.targetMeasured(provisional[t]);
  }
  DiskUsageOptions options;
  options.progress = request.progress;
  if (request.targetMeasured || request.projectMeasured) {
    options.treeMeasured = [&](size_t tree, const TreeUsage& usage) {
      const std::lock_guard lock(delivering);
      const Owner owner = owners[tree];
      TargetUsage& target = provisional[owner.target];
      target.bytes += usage.bytes;
      target.entries += usage.items;
      target.lastModified = std::max(target.lastModified, usage.newestModified);
      target.ageDays = daysSince(target.lastModified, request.now);
      if (--waiting[owner.target] == 0 && request.targetMeasured) request.targetMeasured(target);
      if (target.target->scope != TargetScope::projectDiscovery || owner.item >= projectOfItem.size()) return;
      const size_t index = projectOfItem[owner.item];
      ProjectUsage& project = provisionalProjects[index];
      project.bytes += usage.bytes;
      project.entries += usage.items;
      if (--projectWaiting[index] == 0 && request.projectMeasured) request.projectMeasured(project);
    };
  }
  std::vector<SharedLinks> shared;
  options.sharedLinks = &shared;
  partsOf.resize(names.size(), false);
  options.partsOf = std::move(partsOf);
  const std::vector<TreeUsage> measured = measureTrees(home, names, options);
  for (size_t tree = 0; tree < measured.size(); ++tree) {
    TargetUsage& usage = scan.targets[owners[tree].target];
    ReclaimableItem& item = usage.items[owners[tree].item];
    item.bytes += measured[tree].bytes;
    item.entries += measured[tree].items;
    item.lastModified = std::max(item.lastModified, measured[tree].newestModified);
    if (!measured[tree].parts.empty()) item.parts = measured[tree].parts;
    usage.entries += measured[tree].items;
    usage.lastModified = std::max(usage.lastModified, measured[tree].newestModified);
    usage.ageDays = daysSince(usage.lastModified, request.now);
    item.unreadableDirectories.insert(item.unreadableDirectories.end(), measured[tree].unreadableDirectories.begin(),
                                      measured[tree].unreadableDirectories.end());
    usage.unreadableDirectories.insert(usage.unreadableDirectories.end(), measured[tree].unreadableDirectories.begin(),
                                       measured[tree].unreadableDirectories.end());
  }

  settleLinksAcrossTrees(scan, shared, owners);

  // The projects, from the measured build folders of the projects target:
  // its items are every discovered folder, in discovery order (nothing the
  // user removes is left out), so they are dealt out to the projects in turn.
  for (const TargetUsage& usage : scan.targets) {
    if (usage.target->scope != TargetScope::projectDiscovery) continue;
    auto folder = usage.items.begin();
    for (DiscoveredProject& found : discovered) {
      ProjectUsage project;
      project.path = std::move(found.path);
      project.lastModified = found.lastModified;
      project.ageDays = std::max<std::int64_t>(0, (request.now - found.lastModified) / kSecondsPerDay);
      project.selected =
          project.ageDays >= request.settings.staleProjectDays && !request.settings.unticked(project.path);
      for (size_t i = 0; i < found.buildFolders.size() && folder != usage.items.end(); ++i, ++folder) {
        project.entries += folder->entries;
        project.buildFolders.push_back(*folder);
      }
      project.bytes = scan.bytesFreedBy(project.buildFolders);
      scan.projects.push_back(std::move(project));
    }
  }
  std::ranges::stable_sort(scan.targets, [](const TargetUsage& a, const TargetUsage& b) { return a.bytes > b.bytes; });
  std::ranges::stable_sort(scan.projects, [](const ProjectUsage& a, const ProjectUsage& b) { return a.bytes > b.bytes; });
  return scan;
}

// The results are in the order of the paths given, one for each, and no progress or callback is
// passed on.
std::vector<TreeUsage> measurePaths(const std::string& home, const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(measuredName(home, path));
  return measureTrees(home, names);
}

}  // namespace mossgate::companion
