#include "companion/clean_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

#include "companion/helper_admission.h"
#include "platform/foundation/ns_string_path.h"

namespace mossgate::companion {

namespace {

std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return foundation::stringByStandardizingPath(path);
  char directory[PATH_MAX];
  // Without a working directory the path stays relative, as it was given.
  if (::getcwd(directory, sizeof directory) == nullptr) return path;
  return foundation::stringByStandardizingPath(std::string(directory) + "/" + path);
}

// Items made from named paths have no catalogue target, and they go to the helper.
bool removedByHelper(const ReclaimableItem& item) {
  return item.target == nullptr || item.target->remover == Remover::helper;
}

// Each item and its companions measured together, summed per item.
void measure(const std::string& home, std::vector<ReclaimableItem>& items) {
  // The two lists run in parallel: owner[k] is the index of the item that paths[k] belongs to. An
  // item with two companions followed by one with none gives four paths and the owners 0, 0, 0, 1.
  std::vector<std::string> paths;
  std::vector<size_t> owner;
  for (size_t i = 0; i < items.size(); ++i) {
    paths.push_back(items[i].path);
    owner.push_back(i);
    for (const std::string& companion : items[i].companions) {
      paths.push_back(companion);
      owner.push_back(i);
    }
    // The figures are added up below, so those from an earlier measurement must be cleared or they
    // would count twice.
    items[i].bytes = 0;
    items[i].entries = 0;
    items[i].unreadableDirectories.clear();
  }
  const std::vector<TreeUsage> usage = measurePaths(home, paths);
  for (size_t tree = 0; tree < usage.size(); ++tree) {
    ReclaimableItem& item = items[owner[tree]];
    item.bytes += usage[tree].bytes;
    item.entries += usage[tree].items;
    item.unreadableDirectories.insert(item.unreadableDirectories.end(), usage[tree].unreadableDirectories.begin(),
                                      usage[tree].unreadableDirectories.end());
  }
}

void largestFirst(std::vector<ReclaimableItem>& items) {
  // Stable, so items of equal size keep the order they came in.
  std::ranges::stable_sort(items, [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
}

}  // namespace

std::int64_t CleanPlan::bytes() const {
  std::int64_t total = 0;
  for (const auto& item : items) total += item.bytes;
  return total;
}

std::vector<std::string> CleanPlan::unreadableDirectories() const {
  std::vector<std::string> folders;
  for (const auto& item : items) folders.insert(folders.end(), item.unreadableDirectories.begin(), item.unreadableDirectories.end());
  return folders;
}

CleanPlan planForItems(const std::string& home, std::vector<ReclaimableItem> chosen, size_t itemsScanned) {
  CleanPlan plan;
  plan.items = std::move(chosen);
  // Equal counts mean the whole scan was chosen, so its figures still hold. Choosing 3 of 10 items
  // measures those 3 again. This relies on the chosen items all coming from that one scan.
  if (plan.items.size() != itemsScanned) measure(home, plan.items);
  largestFirst(plan.items);
  return plan;
}

CleanPlan planForPaths(const std::string& home, const Caller& caller, const std::vector<std::string>& paths,
                       const CompanionSettings& settings) {
  CleanPlan plan;
  std::vector<std::string> admitted;
  for (const std::string& path : paths) {
    std::string full = absolute(path);
    struct stat status {};
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts as
    // present. The checks run in order and the first that applies decides the list: a path both
    // excluded and not admissible is reported as excluded.
    if (::lstat(full.c_str(), &status) != 0) {
      plan.missing.push_back(path);
    } else if (settings.excludesPath(full)) {
      plan.excluded.push_back(path);
    } else if (!helperWouldAdmit(full, caller)) {
      plan.notOffered.push_back(path);
    } else {
      admitted.push_back(std::move(full));
    }
  }
  // A path named twice, or inside another named path, is removed (and counted) once.
  std::ranges::sort(admitted);
  std::vector<std::string> outermost;
  for (std::string& path : admitted) {
    if (!outermost.empty() && foundation::pathIsAtOrBelow(path, outermost.back())) continue;
    outermost.push_back(std::move(path));
  }
  for (std::string& path : outermost) {
    ReclaimableItem item;
    item.path = std::move(path);
    plan.items.push_back(std::move(item));
  }
  measure(home, plan.items);
  largestFirst(plan.items);
  return plan;
}

CleanResult executeClean(const std::string& home, const CleanPlan& plan, const std::vector<std::string>& owners) {
  CleanResult result;
  std::vector<std::string> helperPaths;
  std::vector<ReclaimableItem> ownItems;
  for (const ReclaimableItem& item : plan.items) {
    if (removedByHelper(item)) {
      helperPaths.push_back(item.path);
    } else {
      ownItems.push_back(item);
    }
  }
  result.failures = removeAsUser(ownItems, owners);
  if (!helperPaths.empty()) {
    result.helperAsked = true;
    result.helper = removeThroughHelper(helperPaths);
  }

  // Sizes before minus what is left after, item by item: what the clean really freed.
  std::vector<ReclaimableItem> after = plan.items;
  measure(home, after);
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].bytes < plan.items[i].bytes) result.freedBytes += plan.items[i].bytes - after[i].bytes;
    struct stat status {};
    if (::lstat(after[i].path.c_str(), &status) != 0) {
      ++result.itemsRemoved;
    } else if (!result.helper.asked.ok() && removedByHelper(plan.items[i])) {
      result.unreached.push_back({plan.items[i].path, helperErrorText(result.helper.asked.failure())});
    }
  }
  return result;
}

}  // namespace mossgate::companion
