#pragma once

// What scan, clean, history and open-url share: the user's home and identity,
// the exit statuses, and the two results that the link handler reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "companion/clean_plan.h"
#include "companion/companion_settings.h"
#include "companion/reclaimable_scan.h"
#include "result/result.h"
#include "helper/admission/caller.h"
#include "tools/mossgatectl/commands.h"
#include "tools/mossgatectl/exit_status.h"

namespace mossgatectl {

// For commands whose one option is --json: whether it was given, or nothing
// (after printing `usage`) when the arguments are anything else.
[[nodiscard]] mossgate::Result<bool> jsonFlagOnly(const Arguments& arguments, const char* usage);

// $HOME, standardised; a problem when it is unset or not absolute.
[[nodiscard]] mossgate::Result<std::string> userHome();
[[nodiscard]] mossgate::Caller currentCaller();

// The settings in companion.conf, or defaults when there is none.
[[nodiscard]] mossgate::Result<mossgate::companion::CompanionSettings> companionSettings(
    const std::string& home);

// A scan of the home as the current user, now, measuring the targets `include` accepts (all when empty).
[[nodiscard]] mossgate::companion::ScanRequest scanRequestFor(
    const std::string& home, const mossgate::companion::CompanionSettings& settings,
    std::function<bool(const mossgate::companion::CatalogueTarget&)> include = {});

// A byte count in a table or a plan: the figure style, but "0 B" for nothing
// (the spelled-out zero belongs to the widget's headline).
[[nodiscard]] std::string tableBytes(std::int64_t bytes);

// A path below the home as "~/...", any other as it is.
[[nodiscard]] std::string displayPath(const std::string& home, const std::string& path);

// "1 item", "2 items".
[[nodiscard]] std::string counted(size_t count, const char* singular, const char* plural);
// "dist, node_modules": a project's build folders, by their names in it.
[[nodiscard]] std::string buildFolderNames(const mossgate::companion::ProjectUsage& project);

// The scan's figures and the history, stored as the widget's snapshot.
[[nodiscard]] mossgate::Status storeSnapshotFor(
    const mossgate::companion::ReclaimableScan& scan);

// A clean, recorded in the history whatever it freed: what was asked for and
// every failure line, the companion's own and the helper's.
[[nodiscard]] mossgate::Status recordInHistory(const mossgate::companion::CleanPlan& plan,
                                                                          const mossgate::companion::CleanResult& result);

enum class Link { open, quickClean, unknown };

// The links the widget opens; a trailing "/" that some launchers add is accepted.
[[nodiscard]] Link linkFor(std::string_view url);

// What a command did, told in a sentence for a notification, and the
// problem that chooses its exit status.
struct CommandOutcome {
  mossgate::Status status;
  std::string summary;
};

// scan: measures the selected targets, prints (unless quiet) and stores the snapshot.
[[nodiscard]] CommandOutcome scanAndReport(bool json, bool quiet);

enum class CleanChoice { quick, selected, only, paths };
struct CleanRequest {
  CleanChoice choice = CleanChoice::quick;
  std::vector<std::string> ids;    // for CleanChoice::only: catalogue ids
  std::vector<std::string> paths;  // for CleanChoice::paths
  bool dryRun = false;
  bool confirmed = false;  // --yes, or the link that asked for it
  bool json = false;
  bool quiet = false;
};
[[nodiscard]] CommandOutcome cleanAndReport(const CleanRequest& request);

}  // namespace mossgatectl
