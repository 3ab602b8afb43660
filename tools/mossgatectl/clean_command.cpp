// clean: removes the chosen targets, projects' build output or named paths
// (through the helper where its allowlist applies, as the user elsewhere),
// measures what was really freed, records it in the history and refreshes
// the widget.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "companion/catalogue.h"
#include "companion/clean_history.h"
#include "companion/clean_plan.h"
#include "companion/disk_space.h"
#include "companion/running_programs.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/companion_session.h"
#include "tools/mossgatectl/progress_line.h"
#include "widget/format/figure_format.h"

namespace mossgatectl {

namespace {

using mossgate::companion::CatalogueTarget;
using mossgate::companion::CleanPlan;
using mossgate::companion::CleanResult;
using mossgate::companion::CompanionSettings;
using mossgate::companion::DiskSpace;
using mossgate::companion::ProjectUsage;
using mossgate::companion::ReclaimableItem;

constexpr char kUsage[] =
    "usage: mossgatectl clean (--quick | --selected | --only ID... | PATH...) [--dry-run] [-y|--yes] [--json]\n";

// A project's id is its absolute path, as `scan --json` gives it.
bool isProjectId(std::string_view id) { return id.starts_with('/'); }

bool chosen(const CatalogueTarget& target, const CleanRequest& request, const CompanionSettings& settings) {
  switch (request.choice) {
    case CleanChoice::quick:
      return settings.inQuickClean(target.id, target.quickClean);
    case CleanChoice::selected:
      return target.selectedByDefault && !settings.unticked(target.id);
    case CleanChoice::only:
      return std::ranges::find(request.ids, target.id) != request.ids.end() ||
             (target.scope == mossgate::companion::TargetScope::projectDiscovery &&
              std::ranges::any_of(request.ids, isProjectId));
    case CleanChoice::paths:
      break;
  }
  return false;
}

// The plan for the request; project ids that name no project with build
// output go to `unknownProjects`.
CleanPlan planFor(const CleanRequest& request, const std::string& home, const CompanionSettings& settings,
                  std::vector<std::string>& unknownProjects) {
  // The counters are declared before the line that shows them, so they outlive it, and both are
  // gone when the function returns and the plan gets printed.
  mossgate::companion::ScanProgress progress;
  const ProgressLine line(progress);
  if (request.choice == CleanChoice::paths) {
    return mossgate::companion::planForPaths(home, currentCaller(), request.paths, settings);
  }
  // The filter holds references to this function's arguments and is used by the scan below, within
  // their lifetime.
  auto scanRequest = scanRequestFor(home, settings, [&](const CatalogueTarget& target) {
    return chosen(target, request, settings);
  });
  scanRequest.progress = &progress;
  const auto scan = mossgate::companion::scanReclaimable(scanRequest);
  size_t scanned = 0;
  std::vector<std::string> ids;
  for (const auto& usage : scan.targets) {
    scanned += usage.items.size();
    ids.emplace_back(usage.target->id);
  }
  // For --quick and --selected the scanned targets are the choice already. For --only the user's
  // own ids replace them, since project discovery can find more projects than were asked for. A
  // project id must equal the found path character for character: /home/me/app/ does not match
  // /home/me/app.
  if (request.choice == CleanChoice::only) {
    ids = request.ids;
    for (const std::string& id : request.ids) {
      if (isProjectId(id) && std::ranges::find(scan.projects, id, &ProjectUsage::path) == scan.projects.end()) {
        unknownProjects.push_back(id);
      }
    }
  }
  return mossgate::companion::planForItems(home, scan.itemsOf(ids), scanned);
}

// An item without a catalogue target gives an empty id, so callers need no null check of their
// own.
std::string targetIdOf(const ReclaimableItem& item) { return item.target ? std::string(item.target->id) : ""; }

// What a clean takes for good: the Trash is already thrown away, and a
// toolchain is not fetched again by a build.
bool cannotComeBack(const ReclaimableItem& item) {
  // An item without a target counts as one that can come back and is listed with the rest.
  return item.target && (item.target->kind == mossgate::companion::TargetKind::trash ||
                         item.target->kind == mossgate::companion::TargetKind::toolchain);
}

// Every item, the ones that cannot come back first under a warning of their
// own: a person confirms exactly what goes.
void printPlan(const CleanPlan& plan) {
  std::printf("%s, %s:\n", counted(plan.items.size(), "item", "items").c_str(), tableBytes(plan.bytes()).c_str());
  // Called once for each kind, it walks the whole plan both times, so the items keep the plan's
  // order within their part.
  const auto printItems = [&plan](bool lost) {
    for (const ReclaimableItem& item : plan.items) {
      if (cannotComeBack(item) == lost) std::printf("  %10s  %s\n", tableBytes(item.bytes).c_str(), item.path.c_str());
    }
  };
  // With 5 items of which 2 are lost, the warning and those 2 come first, then "the rest:" and the
  // other 3. When all are lost that heading is left out and the last pass prints nothing; when
  // none are, the items follow the total directly.
  const auto lost = std::ranges::count_if(plan.items, cannotComeBack);
  if (lost > 0) {
    std::printf("these %s cannot be brought back (the Trash, installed toolchains):\n",
                counted(static_cast<size_t>(lost), "item", "items").c_str());
    printItems(true);
    if (static_cast<size_t>(lost) < plan.items.size()) std::printf("the rest:\n");
  }
  printItems(false);
  const auto unreadable = plan.unreadableDirectories();
  if (!unreadable.empty()) {
    std::printf("unreadable folders, their contents not counted (%zu):\n", unreadable.size());
    for (const auto& path : unreadable) std::printf("  %s\n", path.c_str());
  }
  std::fflush(stdout);  // the plan comes before any error the helper causes
}

// The programs of the plan's caches that the user runs now.
std::vector<mossgate::companion::RunningProgram> runningProgramsIn(const CleanPlan& plan) {
  std::vector<std::string> ids;
  for (const auto& item : plan.items) ids.push_back(targetIdOf(item));
  // Programs are looked up for the real user id, and only those that own one of the plan's targets
  // are kept. An id may occur several times here, once for each item of its target.
  return mossgate::companion::programsOwning(mossgate::companion::runningPrograms(::getuid()), ids);
}

// The test for taking items out of a plan when the user chooses to skip running programs.
bool ownedBy(const std::vector<mossgate::companion::RunningProgram>& programs, const ReclaimableItem& item) {
  const std::string id = targetIdOf(item);
  return std::ranges::any_of(programs, [&id](const auto& program) { return mossgate::companion::owns(program, id); });
}

// The plan as a dry run reports it. The programs are looked up afresh on each call, so the list
// tells what runs at that moment.
nlohmann::ordered_json planJson(const CleanPlan& plan) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : plan.items) {
    // The value is "user" only for a target whose remover is the user; an item without a target is
    // given as "helper".
    items.push_back({{"path", item.path},
                     {"target", targetIdOf(item)},
                     {"removedBy", item.target && item.target->remover == mossgate::companion::Remover::user
                                       ? "user"
                                       : "helper"},
                     {"bytes", item.bytes},
                     {"items", item.entries},
                     {"alsoRemoved", item.companions},
                     {"unreadableDirectories", item.unreadableDirectories}});
  }
  nlohmann::ordered_json running = nlohmann::ordered_json::array();
  for (const auto& program : runningProgramsIn(plan)) {
    running.push_back({{"name", program.name}, {"targets", program.targets}});
  }
  return {{"bytes", plan.bytes()},
          {"items", items},
          {"runningPrograms", running},
          {"unreadableDirectories", plan.unreadableDirectories()},
          {"notOffered", plan.notOffered},
          {"missing", plan.missing},
          {"excluded", plan.excluded}};
}

// These lines go to stderr, so they show in each mode, quiet ones too, and leave the JSON on
// stdout whole for a program that parses it.
void reportRefusedAndMissing(const CleanPlan& plan) {
  for (const std::string& path : plan.notOffered) {
    std::fprintf(stderr, "mossgatectl: not cleaning %s: the helper does not remove it\n", path.c_str());
  }
  for (const std::string& path : plan.excluded) {
    std::fprintf(stderr, "mossgatectl: not cleaning %s: it is excluded in companion.conf\n", path.c_str());
  }
  for (const std::string& path : plan.missing) {
    std::fprintf(stderr, "mossgatectl: not cleaning %s: there is nothing at that path\n", path.c_str());
  }
}

// Skipping is the cautious answer, so a bare Enter and the end of input both count as yes. The
// question goes to stderr to keep it out of redirected output.
bool askToSkipRunning() {
  std::fputs("Skip the caches of the programs that are running? [Y/n] ", stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return true;
  return answer.empty() || answer == "y" || answer == "Y" || answer == "yes";
}

// The other way round from the question above: a bare Enter, the end of input and anything but the
// three accepted answers leave the files alone.
bool askToGoOn(const CleanPlan& plan) {
  std::fprintf(stderr, "Remove %s (%s)? [y/N] ", plan.items.size() == 1 ? "this item" : "these items",
               tableBytes(plan.bytes()).c_str());
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::fputc('\n', stderr);  // end of input: what follows starts on a line of its own
    return false;
  }
  return answer == "y" || answer == "Y" || answer == "yes";
}

// The home's disk before and after a clean, when it could be asked both times.
struct DiskChange {
  std::optional<DiskSpace> before;
  std::optional<DiskSpace> after;
};

// Freed bytes come from the clean itself, while the disk lines come from the file system, which
// other programs change too, so the two need not agree. Each later part is printed only when it
// has something to list.
void printResult(const CleanPlan& plan, const CleanResult& result, const DiskChange& disk) {
  std::printf("\nfreed %s\n", tableBytes(result.freedBytes).c_str());
  if (disk.before && disk.after) {
    std::printf("the home's disk: %s free of %s, %s before\n", tableBytes(disk.after->availableBytes).c_str(),
                tableBytes(disk.after->totalBytes).c_str(), tableBytes(disk.before->availableBytes).c_str());
  }
  const auto unreadable = plan.unreadableDirectories();
  if (!unreadable.empty()) {
    std::printf("not in that figure, the contents of %s that could not be read:\n",
                counted(unreadable.size(), "folder", "folders").c_str());
    for (const auto& path : unreadable) std::printf("  %s\n", path.c_str());
  }
  if (!result.failures.empty()) {
    std::printf("not removed (%zu):\n", result.failures.size());
    for (const auto& failure : result.failures) std::printf("  %s\n", failure.reason.c_str());
  }
  if (!result.unreached.empty()) {
    std::printf("not removed, the helper could not be asked (%zu):\n", result.unreached.size());
    for (const auto& failure : result.unreached) std::printf("  %s\n", failure.path.c_str());
  }
  if (!result.helper.messageLines.empty()) {
    std::printf("the helper reported:\n");
    for (const auto& line : result.helper.messageLines) std::printf("  %s\n", line.c_str());
  }
  if (!result.helper.rejected.empty()) {
    std::printf("refused by the helper (%zu):\n", result.helper.rejected.size());
    for (const auto& path : result.helper.rejected) std::printf("  %s\n", path.c_str());
  }
}

// Unlike the printed report, this puts items that failed and items the helper could not be asked
// about in one failures array. The default disk argument serves a clean with nothing to do, whose
// disk value stays null.
void printResultJson(const CleanPlan& plan, const CleanResult& result, const DiskChange& disk = {}) {
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  for (const auto& failure : result.failures) failures.push_back({{"path", failure.path}, {"reason", failure.reason}});
  for (const auto& failure : result.unreached) failures.push_back({{"path", failure.path}, {"reason", failure.reason}});
  nlohmann::ordered_json document = {{"dryRun", false},
                                     {"freedBytes", result.freedBytes},
                                     {"items", plan.items.size()},
                                     {"itemsRemoved", result.itemsRemoved},
                                     {"success", result.success() && plan.complete()},
                                     {"failures", failures},
                                     {"messages", result.helper.messageLines},
                                     {"rejected", result.helper.rejected},
                                     {"notOffered", plan.notOffered},
                                     {"missing", plan.missing},
                                     {"excluded", plan.excluded},
                                     {"unreadableDirectories", plan.unreadableDirectories()},
                                     {"disk", nullptr}};
  // Half a measurement gives no difference, so the key stays null unless both readings worked.
  if (disk.before && disk.after) {
    document["disk"] = {{"availableBytesBefore", disk.before->availableBytes},
                        {"availableBytesAfter", disk.after->availableBytes},
                        {"totalBytes", disk.after->totalBytes}};
  }
  std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

CommandOutcome cleanAndReport(const CleanRequest& request) {
  using Kind = mossgate::Problem::Kind;
  const auto home = userHome();
  if (!home.ok()) {
    std::fprintf(stderr, "mossgatectl: cannot clean: %s\n", home.problem().c_str());
    return {failed(Kind::usage, home.problem()), "Cannot clean: " + home.problem()};
  }
  const auto settings = companionSettings(home.value());
  if (!settings.ok()) {
    std::fprintf(stderr, "mossgatectl: cannot clean: %s\n", settings.problem().c_str());
    return {failed(Kind::usage, settings.problem()), "Cannot clean: " + settings.problem()};
  }
  for (const std::string& id : request.ids) {
    if (settings.value().excludesTarget(id) || (isProjectId(id) && settings.value().excludesPath(id))) {
      std::fprintf(stderr, "mossgatectl: %s is excluded in companion.conf; take it out of [exclusions] to clean it\n",
                   id.c_str());
      return {failed(Kind::usage, id + " is excluded"), "Not cleaned: " + id + " is excluded."};
    }
  }
  std::vector<std::string> unknownProjects;
  CleanPlan plan = planFor(request, home.value(), settings.value(), unknownProjects);
  if (!unknownProjects.empty()) {
    for (const std::string& id : unknownProjects) {
      std::fprintf(stderr, "mossgatectl: no project with build output has the id %s; mossgatectl scan lists them\n",
                   id.c_str());
    }
    return {failed(Kind::usage, "no project has the id " + unknownProjects.front()),
            "Not cleaned: no project has the id " + unknownProjects.front() + "."};
  }
  reportRefusedAndMissing(plan);
  // One rule for dry runs and real cleans: anything asked for that will not
  // go makes the status 1, whatever else happens.
  const mossgate::Status planStatus =
      plan.complete() ? mossgate::Status{} : failed(Kind::other, "something asked for is not removed");

  if (request.dryRun || plan.items.empty()) {
    if (!request.quiet && request.json && request.dryRun) {
      nlohmann::ordered_json document = {{"dryRun", true}};
      document.update(planJson(plan));
      std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    } else if (!request.quiet && request.json) {
      printResultJson(plan, CleanResult{});
    } else if (!request.quiet && plan.items.empty()) {
      std::printf("nothing to clean\n");
    } else if (!request.quiet) {
      printPlan(plan);
    }
    if (plan.items.empty()) return {planStatus, "Nothing to clean."};
    return {planStatus, "Dry run: " + mossgate::byteCountText(plan.bytes()) + " would be cleaned."};
  }
  if (!request.quiet && !request.json) printPlan(plan);
  const auto running = runningProgramsIn(plan);
  for (const auto& program : running) {
    std::fprintf(stderr, "mossgatectl: %s is running; cleaning its cache now may upset it\n",
                 std::string(program.name).c_str());
  }
  if (!running.empty() && !request.confirmed && ::isatty(STDIN_FILENO) != 0 && askToSkipRunning()) {
    std::erase_if(plan.items, [&running](const ReclaimableItem& item) { return ownedBy(running, item); });
    if (plan.items.empty()) {
      std::fputs("nothing removed\n", stderr);
      return {{}, "Nothing removed."};
    }
  }
  if (!request.confirmed) {
    if (::isatty(STDIN_FILENO) == 0) {
      std::fputs("mossgatectl: not cleaning without confirmation; run it with --yes\n", stderr);
      return {failed(Kind::usage, "no confirmation"), "Not cleaned: no confirmation."};
    }
    if (!askToGoOn(plan)) {
      std::fputs("nothing removed\n", stderr);
      return {{}, "Nothing removed."};
    }
  }

  std::vector<std::string> owners = settings.value().projectRoots;
  owners.push_back(home.value());
  DiskChange disk{.before = mossgate::companion::diskSpaceOf(home.value()), .after = std::nullopt};
  const CleanResult result = mossgate::companion::executeClean(home.value(), plan, owners);
  disk.after = mossgate::companion::diskSpaceOf(home.value());
  // The helper's connection is closed; from here on only reports and bookkeeping.
  mossgate::Status status = result.success() ? planStatus : failed(Kind::other, "some items were not removed");
  std::string summary = "Freed " + mossgate::byteCountText(result.freedBytes) + ".";
  if (const auto& asked = result.helper.asked; !asked.ok()) {
    const std::string sentence = mossgate::companion::helperErrorText(asked.failure());
    std::fprintf(stderr, "mossgatectl: %s\n", sentence.c_str());
    status = asked;
    summary = "Not cleaned: " + sentence + ".";
    if (result.freedBytes > 0) summary = "Freed " + mossgate::byteCountText(result.freedBytes) + ", then " + summary;
  } else if (!result.success()) {
    summary += " Some items were not removed; run mossgatectl history for details.";
  }

  const bool anythingToReport = result.helper.requestsAnswered > 0 || result.itemsRemoved > 0 ||
                                !result.failures.empty() || result.freedBytes > 0;
  if (!anythingToReport || request.quiet) {
    // Only the error above: nothing was asked of anyone, nothing changed.
  } else if (request.json) {
    printResultJson(plan, result, disk);
  } else {
    printResult(plan, result, disk);
  }

  // Whatever was freed is recorded, also after a partial failure.
  if (anythingToReport) {
    if (const auto recorded = recordInHistory(plan, result); !recorded.ok()) {
      std::fprintf(stderr, "mossgatectl: this clean (%s freed) is not in the history: %s\n",
                   tableBytes(result.freedBytes).c_str(), recorded.problem().c_str());
      return {failed(Kind::cannotWrite, recorded.problem()),
              summary + " It is not in the history: " + recorded.problem()};
    }
  }

  const auto rescan = mossgate::companion::scanReclaimable(scanRequestFor(home.value(), settings.value()));
  if (const auto stored = storeSnapshotFor(rescan); !stored.ok()) {
    std::fprintf(stderr, "mossgatectl: the widget was not updated: %s\n", stored.problem().c_str());
    return {failed(Kind::cannotWrite, stored.problem()), summary + " The widget was not updated."};
  }
  return {status, summary};
}

mossgate::Status runClean(const Arguments& arguments) {
  using Kind = mossgate::Problem::Kind;
  CleanRequest request;
  bool quick = false;
  bool selected = false;
  bool only = false;
  bool takingIds = false;
  for (const std::string& argument : arguments) {
    if (argument == "--quick") {
      quick = true;
    } else if (argument == "--selected") {
      selected = true;
    } else if (argument == "--only") {
      only = true;
      takingIds = true;
      continue;
    } else if (argument == "--dry-run" || argument == "-n") {
      request.dryRun = true;
    } else if (argument == "--yes" || argument == "-y") {
      request.confirmed = true;
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument.starts_with("-")) {
      std::fprintf(stderr, "mossgatectl: unknown option %s\n%s", argument.c_str(), kUsage);
      return failed(Kind::usage, "unknown option " + argument);
    } else if (takingIds) {
      if (mossgate::companion::targetWithId(argument) == nullptr && !isProjectId(argument)) {
        std::fprintf(stderr, "mossgatectl: no target has the id %s; mossgatectl scan lists them\n", argument.c_str());
        return failed(Kind::usage, "no target has the id " + argument);
      }
      request.ids.push_back(argument);
      continue;
    } else {
      request.paths.push_back(argument);
    }
    takingIds = false;
  }
  const int choices = static_cast<int>(quick) + static_cast<int>(selected) + static_cast<int>(only) +
                      static_cast<int>(!request.paths.empty());
  if (choices != 1 || (only && request.ids.empty())) {
    std::fputs(kUsage, stderr);
    return failed(Kind::usage, kUsage);
  }
  request.choice = quick      ? CleanChoice::quick
                   : selected ? CleanChoice::selected
                   : only     ? CleanChoice::only
                              : CleanChoice::paths;
  return cleanAndReport(request).status;
}

}  // namespace mossgatectl
