// scan: what the catalogue's targets hold in the user's home, as a table or
// JSON, and the widget's snapshot stored from it.

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "companion/catalogue.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/companion_session.h"
#include "tools/mossgatectl/progress_line.h"
#include "widget/format/figure_format.h"

namespace mossgatectl {

namespace {

using mossgate::companion::CatalogueTarget;
using mossgate::companion::ReclaimableScan;
using mossgate::companion::TargetUsage;

constexpr char kUsage[] = "usage: mossgatectl scan [--json]\n";

std::string displayLocation(const CatalogueTarget& target) { return "~/" + std::string(target.location); }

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
    if (!usage.present) continue;
    totals.bytes += usage.bytes;
    totals.entries += usage.entries;
    totals.targets += 1;
    totals.unreadable += usage.unreadableDirectories.size();
    totals.leftOut += usage.leftOut.size();
  }
  return totals;
}

void printTable(const ReclaimableScan& scan, const Totals& totals) {
  std::printf("%-40s %-15s %-6s %12s %10s\n", "TARGET", "KIND", "QUICK", "SIZE", "ITEMS");
  for (const TargetUsage& usage : scan.targets) {
    if (!usage.present) continue;
    std::printf("%-40s %-15s %-6s %12s %10lld\n", displayLocation(*usage.target).c_str(),
                std::string(mossgate::companion::kindName(usage.target->kind)).c_str(),
                usage.target->quickClean ? "yes" : "", mossgate::byteCountText(usage.bytes).c_str(),
                static_cast<long long>(usage.entries));
  }
  std::printf("%-40s %-15s %-6s %12s %10lld\n", ("total of " + std::to_string(totals.targets) + " targets").c_str(), "",
              "", mossgate::byteCountText(totals.bytes).c_str(), static_cast<long long>(totals.entries));
  std::printf("\nselected to clean: %s; quick clean: %s\n", mossgate::byteCountText(scan.selectedBytes()).c_str(),
              mossgate::byteCountText(scan.quickCleanBytes()).c_str());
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

void printJson(const std::string& home, const ReclaimableScan& scan, const Totals& totals) {
  nlohmann::ordered_json targets = nlohmann::ordered_json::array();
  for (const TargetUsage& usage : scan.targets) {
    if (!usage.present) continue;
    targets.push_back({{"location", displayLocation(*usage.target)},
                       {"path", home + "/" + std::string(usage.target->location)},
                       {"kind", mossgate::companion::kindName(usage.target->kind)},
                       {"description", usage.target->description},
                       {"quickClean", usage.target->quickClean},
                       {"selected", usage.target->selectedByDefault},
                       {"bytes", usage.bytes},
                       {"items", usage.entries},
                       {"unreadableDirectories", usage.unreadableDirectories},
                       {"leftOut", usage.leftOut}});
  }
  const nlohmann::ordered_json document = {{"home", home},
                                           {"targets", targets},
                                           {"totals",
                                            {{"bytes", totals.bytes},
                                             {"items", totals.entries},
                                             {"selectedBytes", scan.selectedBytes()},
                                             {"quickCleanBytes", scan.quickCleanBytes()},
                                             {"unreadableDirectories", totals.unreadable},
                                             {"leftOut", totals.leftOut}}}};
  std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

CommandOutcome scanAndReport(bool json, bool quiet) {
  const auto home = userHome();
  if (!home.ok()) {
    std::fprintf(stderr, "mossgatectl: cannot scan: %s\n", home.problem().c_str());
    return {kExitUsage, "Cannot scan: " + home.problem()};
  }
  mossgate::companion::ScanProgress progress;
  ReclaimableScan scan;
  {
    const ProgressLine line(progress);
    scan = mossgate::companion::scanReclaimable(home.value(), currentCaller(),
                                                [](const CatalogueTarget&) { return true; }, &progress);
  }
  const Totals totals = totalsOf(scan);
  if (!quiet) {
    if (json) {
      printJson(home.value(), scan, totals);
    } else {
      printTable(scan, totals);
    }
  }
  std::string summary = mossgate::byteCountText(scan.selectedBytes()) + " can be cleaned, " +
                        mossgate::byteCountText(scan.quickCleanBytes()) + " of it in a quick clean.";
  if (const auto problem = storeSnapshotFor(scan)) {
    std::fprintf(stderr, "mossgatectl: the widget was not updated: %s\n", problem->description.c_str());
    return {kExitCannotWrite, summary + " The widget was not updated: " + problem->description};
  }
  return {0, summary};
}

int runScan(const Arguments& arguments) {
  const std::optional<bool> jsonFlag = jsonFlagOnly(arguments, kUsage);
  if (!jsonFlag) return kExitUsage;
  const bool json = *jsonFlag;
  return scanAndReport(json, false).exitStatus;
}

}  // namespace mossgatectl
