#include "apps/mossgate/companion_work.h"

#include <sys/resource.h>
#include <unistd.h>

#include "companion/helper_client.h"
#include "apps/mossgate/reclaimable_rows.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {

using mossgate::Problem;
using mossgate::Result;

namespace {

constexpr int kWorkNiceness = 10;

// On a busy machine the window's thread and the X server it draws through
// come first: this thread, and the scan's threads it starts (which inherit
// its niceness), take what is left. Linux keeps the niceness per thread.
void yieldToTheWindow() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkNiceness); }

}  // namespace

Result<CompanionContext> loadCompanionContext() {
  auto home = mossgatectl::userHome();
  if (!home.ok()) return Problem{home.problem()};
  auto settings = mossgatectl::companionSettings(home.value());
  if (!settings.ok()) return Problem{settings.problem()};
  return CompanionContext{.home = std::move(home.value()), .settings = std::move(settings.value())};
}

ScanOutcome scanAndStoreSnapshot(const CompanionContext& context, mossgate::companion::ScanProgress& progress,
                                 std::function<void(const mossgate::companion::TargetUsage&)> targetMeasured,
                                 std::function<void(const mossgate::companion::ProjectUsage&)> projectMeasured) {
  yieldToTheWindow();
  auto request = mossgatectl::scanRequestFor(context.home, context.settings);
  request.progress = &progress;
  request.targetMeasured = std::move(targetMeasured);
  request.projectMeasured = std::move(projectMeasured);
  ScanOutcome outcome{.scan = mossgate::companion::scanReclaimable(request), .snapshotStored = {}};
  outcome.snapshotStored = mossgatectl::storeSnapshotFor(outcome.scan);
  return outcome;
}

CleanOutcome cleanChosen(const CompanionContext& context, const mossgate::companion::ReclaimableScan& scan,
                         const std::vector<std::string>& chosenIds) {
  yieldToTheWindow();
  CleanOutcome outcome;
  outcome.plan = mossgate::companion::planForItems(context.home, itemsToClean(scan, chosenIds), itemsScanned(scan));
  std::vector<std::string> owners = context.settings.projectRoots;
  owners.push_back(context.home);
  outcome.result = mossgate::companion::executeClean(context.home, outcome.plan, owners);
  // Whatever was freed is recorded, also after a partial failure, as on the command line.
  const auto& result = outcome.result;
  if (result.helper.requestsAnswered > 0 || result.itemsRemoved > 0 || !result.failures.empty() ||
      result.freedBytes > 0) {
    outcome.historyRecorded = mossgatectl::recordInHistory(outcome.plan, result);
  }
  outcome.rescan = mossgate::companion::scanReclaimable(mossgatectl::scanRequestFor(context.home, context.settings));
  outcome.snapshotStored = mossgatectl::storeSnapshotFor(outcome.rescan);
  return outcome;
}

}  // namespace mossgateapp
