#pragma once

// The app's two long jobs, as mossgatectl does them and with its own code:
// a scan that stores the widget's snapshot, and a clean of chosen rows that
// goes through the helper where its allowlist applies and in this process
// elsewhere, records what it freed and refreshes the snapshot. Both run on
// a worker thread, behind the window's in the scheduler; neither touches GTK.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companion/clean_plan.h"
#include "companion/companion_settings.h"
#include "companion/reclaimable_scan.h"

namespace mossgateapp {

// Who scans and cleans: the user's home and settings.
struct CompanionContext {
  std::string home;
  mossgate::companion::CompanionSettings settings;
};

// The home and companion.conf, or what is wrong with them.
[[nodiscard]] mossgate::Result<CompanionContext> loadCompanionContext();

struct ScanOutcome {
  mossgate::companion::ReclaimableScan scan;
  mossgate::Status snapshotStored;  // or why the widget was not updated
};

// `targetMeasured` and `projectMeasured` are called on scanning threads, as
// each target and each project is read.
[[nodiscard]] ScanOutcome scanAndStoreSnapshot(
    const CompanionContext& context, mossgate::companion::ScanProgress& progress,
    std::function<void(const mossgate::companion::TargetUsage&)> targetMeasured,
    std::function<void(const mossgate::companion::ProjectUsage&)> projectMeasured);

struct CleanOutcome {
  mossgate::companion::CleanPlan plan;
  mossgate::companion::CleanResult result;
  mossgate::Status historyRecorded;
  mossgate::Status snapshotStored;
  mossgate::companion::ReclaimableScan rescan;  // the home after the clean
};

// Plans the chosen rows' items from `scan`, removes them, records the clean
// when anything happened, scans again and stores the snapshot.
[[nodiscard]] CleanOutcome cleanChosen(const CompanionContext& context, const mossgate::companion::ReclaimableScan& scan,
                                       const std::vector<std::string>& chosenIds);

}  // namespace mossgateapp
