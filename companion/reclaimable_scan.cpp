#include "companion/reclaimable_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "companion/helper_admission.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/posix/unique_fd.h"

namespace mossgate::companion {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in `home`/`location`, reached without following a link; empty
// when the location is not a directory there.
std::vector<std::string> entryNames(const std::string& home, std::string_view location) {
  posix::UniqueFd directory(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string_view name : foundation::pathNameComponents(location)) {
    if (!directory) break;
    directory = posix::UniqueFd(::openat(directory.get(), std::string(name).c_str(), kDirectoryFlags));
  }
  std::vector<std::string> names;
  if (!directory) return names;
  DIR* stream = ::fdopendir(directory.release());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  (void)::closedir(stream);
  std::ranges::sort(names);
  return names;
}

bool locationExists(const std::string& home, std::string_view location) {
  posix::UniqueFd directory(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto names = foundation::pathNameComponents(location);
  for (size_t i = 0; directory && i + 1 < names.size(); ++i) {
    directory = posix::UniqueFd(::openat(directory.get(), std::string(names[i]).c_str(), kDirectoryFlags));
  }
  struct stat status {};
  return directory && !names.empty() &&
         ::fstatat(directory.get(), std::string(names.back()).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string relativeTo(const std::string& home, const std::string& path) {
  return path.size() > home.size() ? path.substr(home.size() + 1) : std::string();
}

}  // namespace

std::int64_t ReclaimableScan::bytes(const std::function<bool(const CatalogueTarget&)>& which) const {
  std::int64_t total = 0;
  for (const TargetUsage& usage : targets) {
    if (which(*usage.target)) total += usage.bytes;
  }
  return total;
}

std::int64_t ReclaimableScan::selectedBytes() const {
  return bytes([](const CatalogueTarget& target) { return target.selectedByDefault; });
}

std::int64_t ReclaimableScan::quickCleanBytes() const {
  return bytes([](const CatalogueTarget& target) { return target.quickClean; });
}

ReclaimableScan scanReclaimable(const std::string& home, const Caller& caller,
                                const std::function<bool(const CatalogueTarget&)>& include, ScanProgress* progress) {
  ReclaimableScan scan;
  std::vector<std::string> relativePaths;
  std::vector<std::pair<size_t, size_t>> owners;  // (target, item) of each measured path
  for (const CatalogueTarget& target : catalogue()) {
    if (!include(target)) continue;
    TargetUsage usage;
    usage.target = &target;
    const std::string location = home + "/" + std::string(target.location);
    usage.present = locationExists(home, target.location);
    std::vector<std::string> candidates;
    if (target.scope == TargetScope::whole) {
      if (usage.present) candidates.push_back(location);
    } else {
      for (const std::string& name : entryNames(home, target.location)) candidates.push_back(location + "/" + name);
    }
    for (std::string& path : candidates) {
      if (!helperWouldAdmit(path, caller)) {
        usage.leftOut.push_back(std::move(path));
        continue;
      }
      owners.emplace_back(scan.targets.size(), usage.items.size());
      relativePaths.push_back(relativeTo(home, path));
      usage.items.push_back({.path = std::move(path), .bytes = 0, .entries = 0});
    }
    scan.targets.push_back(std::move(usage));
  }

  const std::vector<TreeUsage> measured = measureTrees(home, relativePaths, {.progress = progress});
  for (size_t i = 0; i < measured.size(); ++i) {
    TargetUsage& usage = scan.targets[owners[i].first];
    ReclaimableItem& item = usage.items[owners[i].second];
    item.bytes = measured[i].bytes;
    item.entries = measured[i].items;
    usage.bytes += item.bytes;
    usage.entries += item.entries;
    usage.unreadableDirectories.insert(usage.unreadableDirectories.end(), measured[i].unreadableDirectories.begin(),
                                       measured[i].unreadableDirectories.end());
  }
  std::ranges::stable_sort(scan.targets, [](const TargetUsage& a, const TargetUsage& b) { return a.bytes > b.bytes; });
  return scan;
}

std::vector<TreeUsage> measurePaths(const std::string& home, const std::vector<std::string>& paths) {
  // Paths in the home are walked from it (it may itself be reached through a
  // link); others, such as the temporary directories, from "/".
  std::vector<std::string> inHome, elsewhere;
  std::vector<std::pair<bool, size_t>> where;
  for (const std::string& path : paths) {
    const bool below = path != home && foundation::pathIsAtOrBelow(path, home);
    auto& group = below ? inHome : elsewhere;
    where.emplace_back(below, group.size());
    group.push_back(below ? relativeTo(home, path) : path.substr(path.starts_with('/') ? 1 : path.size()));
  }
  const std::vector<TreeUsage> homeUsage = measureTrees(home, inHome);
  const std::vector<TreeUsage> otherUsage = measureTrees("/", elsewhere);
  std::vector<TreeUsage> usage;
  for (const auto& [below, index] : where) usage.push_back(below ? homeUsage[index] : otherUsage[index]);
  return usage;
}

}  // namespace mossgate::companion
