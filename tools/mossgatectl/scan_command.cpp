// scan: what the catalogue's targets and the user's projects hold in the
// home, as a table or JSON, and the widget's snapshot stored from it.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "companion/catalogue.h"
#include "companion/disk_space.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/companion_session.h"
#include "tools/mossgatectl/progress_line.h"
#include "widget/format/figure_format.h"

namespace mossgatectl {

namespace {

using mossgate::companion::CatalogueTarget;
using mossgate::companion::DiskSpace;
using mossgate::companion::ProjectUsage;
using mossgate::companion::ReclaimableItem;
using mossgate::companion::ReclaimableScan;
using mossgate::companion::TargetScope;
using mossgate::companion::TargetUsage;

constexpr char kUsage[] = "usage: mossgatectl scan [--json]\n";

// A target of projectDiscovery scope gets a fixed label in place of a path. The others are shown
// relative to the home: a location of Library/Caches reads ~/Library/Caches.
std::string displayLocation(const CatalogueTarget& target) {
  return target.scope == TargetScope::projectDiscovery ? "(project roots)" : "~/" + std::string(target.location);
}

// Sums over the present targets; projects are not added in. unreadable and leftOut count paths,
// not targets, so one target with three unreadable directories adds 3.
struct Totals {
  std::int64_t bytes = 0;
  std::int64_t entries = 0;
  size_t targets = 0;
  size_t unreadable = 0;
  size_t leftOut = 0;
};

Totals totalsOf(const ReclaimableScan& scan) {
  Totals totals;
  for (const TargetUsage& usage : scan.targets) {
    // Both printers skip absent targets in the same way, which keeps the totals equal to the sum
    // of the rows shown.
    if (!usage.present) continue;
    totals.bytes += usage.bytes;
    totals.entries += usage.entries;
    totals.targets += 1;
    totals.unreadable += usage.unreadableDirectories.size();
    totals.leftOut += usage.leftOut.size();
  }
  return totals;
}

// Prints the targets with their total, then the projects, the cleanable amounts, the disk and the
// lists of exclusions and problems. Apart from the targets and the cleanable amounts, a section
// with nothing to show is dropped along with its heading.
void printTable(const std::string& home, const ReclaimableScan& scan, const Totals& totals,
                const mossgate::companion::CompanionSettings& settings, const std::optional<DiskSpace>& disk) {
  const int staleDays = settings.staleProjectDays;
  std::printf("%-28s %-13s %-4s %-5s %10s %9s  %s\n", "ID", "KIND", "SEL", "QUICK", "SIZE", "ITEMS", "LOCATION");
  for (const TargetUsage& usage : scan.targets) {
    if (!usage.present) continue;
    // The temporary strings live until printf returns, so their c_str() pointers stay valid for
    // the call. The widths pad but do not cut: an id longer than 28 characters pushes its row to
    // the right. Changing a width here means changing it in the heading and the total row too.
    std::printf("%-28s %-13s %-4s %-5s %10s %9lld  %s\n", std::string(usage.target->id).c_str(),
                std::string(mossgate::companion::kindName(usage.target->kind)).c_str(), usage.selected ? "yes" : "",
                usage.quickClean ? "yes" : "", tableBytes(usage.bytes).c_str(), static_cast<long long>(usage.entries),
                displayLocation(*usage.target).c_str());
  }
  // The label takes the ID column, and the four empty strings fill the columns up to SIZE, so the
  // sums stand under their figures.
  std::printf("%-28s %-13s %-4s %-5s %10s %9lld\n", ("total of " + counted(totals.targets, "target", "targets")).c_str(),
              "", "", "", tableBytes(totals.bytes).c_str(), static_cast<long long>(totals.entries));
  if (!scan.projects.empty()) {
    std::printf("\nprojects (selected when untouched for %s):\n", counted(staleDays, "day", "days").c_str());
    std::printf("%-4s %8s %10s  %-40s %s\n", "SEL", "AGE", "SIZE", "PROJECT", "BUILD FOLDERS");
    for (const ProjectUsage& project : scan.projects) {
      std::printf("%-4s %8s %10s  %-40s %s\n", project.selected ? "yes" : "",
                  counted(project.ageDays, "day", "days").c_str(), tableBytes(project.bytes).c_str(),
                  displayPath(home, project.path).c_str(), buildFolderNames(project).c_str());
    }
  }
  // These two amounts come from the scan's own methods and not from Totals, which does not track
  // what is selected.
  std::printf("\nselected to clean: %s; quick clean: %s\n", tableBytes(scan.selectedBytes()).c_str(),
              tableBytes(scan.quickCleanBytes()).c_str());
  if (disk) {
    std::printf("the home's disk: %s free of %s\n", tableBytes(disk->availableBytes).c_str(),
                tableBytes(disk->totalBytes).c_str());
  }
  if (!settings.excludedTargets.empty() || !settings.excludedPaths.empty()) {
    std::printf("\nexcluded in companion.conf, never cleaned:\n");
    for (const std::string& id : settings.excludedTargets) std::printf("  %s\n", id.c_str());
    for (const std::string& path : settings.excludedPaths) std::printf("  %s\n", displayPath(home, path).c_str());
  }
  if (totals.unreadable > 0) {
    std::printf("\nunreadable directories, not counted (%zu):\n", totals.unreadable);
    for (const TargetUsage& usage : scan.targets) {
      for (const std::string& path : usage.unreadableDirectories) std::printf("  %s\n", path.c_str());
    }
  }
  if (totals.leftOut > 0) {
    std::printf("\nleft out, the helper would not remove them (%zu):\n", totals.leftOut);
    for (const TargetUsage& usage : scan.targets) {
      for (const std::string& path : usage.leftOut) std::printf("  %s\n", path.c_str());
    }
  }
}

// Describes one build folder of a project. ordered_json keeps the keys in the order written here,
// so moving a line changes the output.
nlohmann::ordered_json itemJson(const ReclaimableItem& item) {
  return {{"path", item.path},
          {"bytes", item.bytes},
          {"items", item.entries},
          {"unreadableDirectories", item.unreadableDirectories}};
}

// A row's largest parts one level down, as the app shows on looking inside.
nlohmann::ordered_json insideJson(const std::vector<ReclaimableItem>& items) {
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const auto& part : mossgate::companion::partsInside(items)) {
    parts.push_back({{"path", part.path},
                     {"filesTogether", part.filesTogether},
                     {"bytes", part.bytes},
                     {"items", part.entries},
                     {"lastModified", part.lastModified}});
  }
  return parts;
}

// Without a reading the value is JSON null, so the "disk" key is in the document either way and
// readers can test it.
nlohmann::ordered_json diskJson(const std::optional<DiskSpace>& disk) {
  if (!disk) return nullptr;
  return {{"availableBytes", disk->availableBytes}, {"totalBytes", disk->totalBytes}};
}

void printJson(const std::string& home, const ReclaimableScan& scan, const Totals& totals,
               const mossgate::companion::CompanionSettings& settings, const std::optional<DiskSpace>& disk) {
  nlohmann::ordered_json targets = nlohmann::ordered_json::array();
  for (const TargetUsage& usage : scan.targets) {
    if (!usage.present) continue;
    const CatalogueTarget& target = *usage.target;
    targets.push_back(
        {{"id", target.id},
         {"name", target.name},
         {"location", displayLocation(target)},
         {"path", target.location.empty() ? std::string() : home + "/" + std::string(target.location)},
         {"kind", mossgate::companion::kindId(target.kind)},
         {"description", target.description},
         {"loses", target.loses},
         {"removedBy", target.remover == mossgate::companion::Remover::helper ? "helper" : "user"},
         {"quickClean", usage.quickClean},
         {"selected", usage.selected},
         {"bytes", usage.bytes},
         {"items", usage.entries},
         {"lastModified", usage.lastModified},
         {"ageDays", usage.ageDays ? nlohmann::ordered_json(*usage.ageDays) : nlohmann::ordered_json()},
         {"unreadableDirectories", usage.unreadableDirectories},
         {"leftOut", usage.leftOut},
         {"inside", insideJson(usage.items)}});
  }
  nlohmann::ordered_json projects = nlohmann::ordered_json::array();
  for (const ProjectUsage& project : scan.projects) {
    nlohmann::ordered_json folders = nlohmann::ordered_json::array();
    for (const ReclaimableItem& folder : project.buildFolders) folders.push_back(itemJson(folder));
    projects.push_back({{"id", project.path},
                        {"path", project.path},
                        {"kind", "project"},
                        {"lastModified", project.lastModified},
                        {"ageDays", project.ageDays},
                        {"selected", project.selected},
                        {"bytes", project.bytes},
                        {"items", project.entries},
                        {"buildFolders", folders},
                        {"inside", insideJson(project.buildFolders)}});
  }
  const nlohmann::ordered_json document = {{"home", home},
                                           {"staleProjectDays", settings.staleProjectDays},
                                           {"targets", targets},
                                           {"projects", projects},
                                           {"totals",
                                            {{"bytes", totals.bytes},
                                             {"items", totals.entries},
                                             {"selectedBytes", scan.selectedBytes()},
                                             {"quickCleanBytes", scan.quickCleanBytes()},
                                             {"unreadableDirectories", totals.unreadable},
                                             {"leftOut", totals.leftOut}}},
                                           {"disk", diskJson(disk)},
                                           {"excluded",
                                            {{"targets", settings.excludedTargets},
                                             {"paths", settings.excludedPaths}}}};
  std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

CommandOutcome scanAndReport(bool json, bool quiet) {
  using Kind = mossgate::Problem::Kind;
  const auto home = userHome();
  if (!home.ok()) {
    std::fprintf(stderr, "mossgatectl: cannot scan: %s\n", home.problem().c_str());
    return {failed(Kind::usage, home.problem()), "Cannot scan: " + home.problem()};
  }
  const auto settings = companionSettings(home.value());
  if (!settings.ok()) {
    std::fprintf(stderr, "mossgatectl: cannot scan: %s\n", settings.problem().c_str());
    return {failed(Kind::usage, settings.problem()), "Cannot scan: " + settings.problem()};
  }
  mossgate::companion::ScanProgress progress;
  ReclaimableScan scan;
  {
    const ProgressLine line(progress);
    auto request = scanRequestFor(home.value(), settings.value());
    request.progress = &progress;
    scan = mossgate::companion::scanReclaimable(request);
  }
  const Totals totals = totalsOf(scan);
  const auto disk = mossgate::companion::diskSpaceOf(home.value());
  if (!quiet) {
    if (json) {
      printJson(home.value(), scan, totals, settings.value(), disk);
    } else {
      printTable(home.value(), scan, totals, settings.value(), disk);
    }
  }
  std::string summary = mossgate::byteCountText(scan.selectedBytes()) + " can be cleaned, " +
                        mossgate::byteCountText(scan.quickCleanBytes()) + " of it in a quick clean.";
  if (const auto stored = storeSnapshotFor(scan); !stored.ok()) {
    std::fprintf(stderr, "mossgatectl: the widget was not updated: %s\n", stored.problem().c_str());
    return {failed(Kind::cannotWrite, stored.problem()), summary + " The widget was not updated: " + stored.problem()};
  }
  return {{}, summary};
}

mossgate::Status runScan(const Arguments& arguments) {
  const auto jsonFlag = jsonFlagOnly(arguments, kUsage);
  if (!jsonFlag.ok()) return jsonFlag.failure();
  return scanAndReport(jsonFlag.value(), false).status;
}

}  // namespace mossgatectl
