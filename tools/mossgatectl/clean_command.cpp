// clean: removes the chosen targets through the helper, measures what was
// really freed, records it in the history and refreshes the widget.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "companion/catalogue.h"
#include "companion/clean_history.h"
#include "companion/helper_admission.h"
#include "companion/helper_client.h"
#include "platform/foundation/ns_string_path.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/companion_session.h"
#include "tools/mossgatectl/progress_line.h"
#include "widget/format/figure_format.h"

namespace mossgatectl {

namespace {

using mossgate::companion::CatalogueTarget;
using mossgate::companion::ReclaimableItem;

constexpr char kUsage[] = "usage: mossgatectl clean (--quick | --selected | PATH...) [--dry-run] [--yes] [--json]\n";
constexpr size_t kPlanLinesShown = 20;

struct Plan {
  std::vector<ReclaimableItem> items;
  std::vector<std::string> notOffered;  // the helper would refuse them
};

std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return foundation::stringByStandardizingPath(path);
  char directory[4096];
  if (::getcwd(directory, sizeof directory) == nullptr) return path;
  return foundation::stringByStandardizingPath(std::string(directory) + "/" + path);
}

Plan planFor(const CleanRequest& request, const std::string& home) {
  Plan plan;
  mossgate::companion::ScanProgress progress;
  const ProgressLine line(progress);
  if (request.choice != CleanChoice::paths) {
    const bool quick = request.choice == CleanChoice::quick;
    const auto scan = mossgate::companion::scanReclaimable(
        home, currentCaller(),
        [quick](const CatalogueTarget& target) { return quick ? target.quickClean : target.selectedByDefault; },
        &progress);
    for (const auto& usage : scan.targets) plan.items.insert(plan.items.end(), usage.items.begin(), usage.items.end());
    std::ranges::stable_sort(plan.items, [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    return plan;
  }
  std::vector<std::string> paths;
  for (const std::string& path : request.paths) {
    std::string full = absolute(path);
    if (mossgate::companion::helperWouldAdmit(full, currentCaller())) {
      paths.push_back(std::move(full));
    } else {
      plan.notOffered.push_back(path);
    }
  }
  const auto sizes = mossgate::companion::measurePaths(home, paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (sizes[i].present) plan.items.push_back({.path = paths[i], .bytes = sizes[i].bytes, .entries = sizes[i].items});
  }
  return plan;
}

std::int64_t bytesOf(const std::vector<ReclaimableItem>& items) {
  std::int64_t total = 0;
  for (const auto& item : items) total += item.bytes;
  return total;
}

void printPlan(const Plan& plan) {
  std::printf("%zu %s, %s:\n", plan.items.size(), plan.items.size() == 1 ? "item" : "items",
              mossgate::byteCountText(bytesOf(plan.items)).c_str());
  for (size_t i = 0; i < plan.items.size() && i < kPlanLinesShown; ++i) {
    std::printf("  %10s  %s\n", mossgate::byteCountText(plan.items[i].bytes).c_str(), plan.items[i].path.c_str());
  }
  if (plan.items.size() > kPlanLinesShown) std::printf("  ... and %zu more\n", plan.items.size() - kPlanLinesShown);
  std::fflush(stdout);  // the plan comes before any error the helper causes
}

bool askToGoOn(const Plan& plan) {
  std::fprintf(stderr, "Remove these %zu items (%s) through the helper? [y/N] ", plan.items.size(),
               mossgate::byteCountText(bytesOf(plan.items)).c_str());
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Sizes before minus what is left after, item by item: what the clean really freed.
std::int64_t measureFreed(const std::string& home, const std::vector<ReclaimableItem>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(item.path);
  const auto after = mossgate::companion::measurePaths(home, paths);
  std::int64_t freed = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (after[i].bytes < items[i].bytes) freed += items[i].bytes - after[i].bytes;
  }
  return freed;
}

}  // namespace

CommandOutcome cleanAndReport(const CleanRequest& request) {
  const auto home = userHome();
  if (!home.ok()) {
    std::fprintf(stderr, "mossgatectl: cannot clean: %s\n", home.problem().c_str());
    return {kExitUsage, "Cannot clean: " + home.problem()};
  }
  const Plan plan = planFor(request, home.value());
  for (const std::string& path : plan.notOffered) {
    std::fprintf(stderr, "mossgatectl: not cleaning %s: the helper does not remove it\n", path.c_str());
  }
  if (plan.items.empty()) {
    if (!request.quiet && !request.json) std::printf("nothing to clean\n");
    if (!request.quiet && request.json) std::printf("{\"freedBytes\": 0, \"items\": 0}\n");
    return {plan.notOffered.empty() ? 0 : kExitPartial, "Nothing to clean."};
  }
  if (!request.quiet && !request.json) printPlan(plan);
  if (request.dryRun) return {0, "Dry run: " + mossgate::byteCountText(bytesOf(plan.items)) + " would be cleaned."};
  if (!request.confirmed) {
    if (::isatty(STDIN_FILENO) == 0) {
      std::fputs("mossgatectl: not cleaning without confirmation; run it with --yes\n", stderr);
      return {kExitUsage, "Not cleaned: no confirmation."};
    }
    if (!askToGoOn(plan)) {
      std::fputs("nothing removed\n", stderr);
      return {0, "Nothing removed."};
    }
  }

  std::vector<std::string> paths;
  for (const auto& item : plan.items) paths.push_back(item.path);
  const auto reply = mossgate::companion::removeThroughHelper(paths);
  // The connection is closed; from here on only reports and bookkeeping.
  const std::int64_t freed = measureFreed(home.value(), plan.items);
  int status = reply.success && plan.notOffered.empty() ? 0 : kExitPartial;
  std::string summary = "Freed " + mossgate::byteCountText(freed) + ".";
  if (reply.error) {
    std::fprintf(stderr, "mossgatectl: %s\n", mossgate::companion::helperErrorText(*reply.error).c_str());
    status = mossgate::companion::exitStatusFor(*reply.error);
    summary = "Not cleaned: " + mossgate::companion::helperErrorText(*reply.error) + ".";
    if (freed > 0) summary = "Freed " + mossgate::byteCountText(freed) + ", then " + summary;
  } else if (!reply.success) {
    summary += " Some items were not removed; run mossgatectl history for details.";
  }

  const bool anythingToReport = reply.requestsAnswered > 0 || freed > 0;
  if (!anythingToReport || request.quiet) {
    // Only the error above: the helper was never asked, nothing changed.
  } else if (request.json) {
    const nlohmann::ordered_json document = {{"freedBytes", freed},
                                             {"items", paths.size()},
                                             {"success", reply.success},
                                             {"messages", reply.messageLines},
                                             {"rejected", reply.rejected},
                                             {"notOffered", plan.notOffered}};
    std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } else {
    std::printf("\nfreed %s\n", mossgate::byteCountText(freed).c_str());
    if (!reply.messageLines.empty()) {
      std::printf("the helper reported:\n");
      for (const auto& line : reply.messageLines) std::printf("  %s\n", line.c_str());
    }
    if (!reply.rejected.empty()) {
      std::printf("refused by the helper (%zu):\n", reply.rejected.size());
      for (const auto& path : reply.rejected) std::printf("  %s\n", path.c_str());
    }
  }

  // Whatever was freed is recorded, also after a partial failure.
  if (anythingToReport) {
    const auto historyFile = mossgate::companion::defaultHistoryPath();
    auto history = historyFile ? mossgate::companion::CleanHistory::open(*historyFile)
                               : mossgate::companion::Result<mossgate::companion::CleanHistory>(
                                     mossgate::companion::Problem{"neither XDG_DATA_HOME nor HOME is set"});
    std::optional<mossgate::companion::Problem> problem;
    if (history.ok()) {
      problem = history.value().record({.time = static_cast<double>(std::time(nullptr)),
                                        .freedBytes = freed,
                                        .paths = paths,
                                        .failures = reply.messageLines});
    } else {
      problem = mossgate::companion::Problem{history.problem()};
    }
    if (problem) {
      std::fprintf(stderr, "mossgatectl: this clean (%s freed) is not in the history: %s\n",
                   mossgate::byteCountText(freed).c_str(), problem->description.c_str());
      return {kExitCannotWrite, summary + " It is not in the history: " + problem->description};
    }
  }

  const auto rescan = mossgate::companion::scanReclaimable(home.value(), currentCaller(),
                                                           [](const CatalogueTarget&) { return true; });
  if (const auto problem = storeSnapshotFor(rescan)) {
    std::fprintf(stderr, "mossgatectl: the widget was not updated: %s\n", problem->description.c_str());
    return {kExitCannotWrite, summary + " The widget was not updated."};
  }
  return {status, summary};
}

int runClean(const Arguments& arguments) {
  CleanRequest request;
  bool quick = false;
  bool selected = false;
  for (const std::string& argument : arguments) {
    if (argument == "--quick") {
      quick = true;
    } else if (argument == "--selected") {
      selected = true;
    } else if (argument == "--dry-run") {
      request.dryRun = true;
    } else if (argument == "--yes") {
      request.confirmed = true;
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument.starts_with("--")) {
      std::fprintf(stderr, "mossgatectl: unknown option %s\n%s", argument.c_str(), kUsage);
      return kExitUsage;
    } else {
      request.paths.push_back(argument);
    }
  }
  if (static_cast<int>(quick) + static_cast<int>(selected) + static_cast<int>(!request.paths.empty()) != 1) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  request.choice = quick ? CleanChoice::quick : selected ? CleanChoice::selected : CleanChoice::paths;
  return cleanAndReport(request).exitStatus;
}

}  // namespace mossgatectl
