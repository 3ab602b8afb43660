/*
 * Logs the failures of one request as error lines, each charged first to the log allowance of the
 * user who caused it.
 */
#include "helper/removal/removal_failure_log.h"

#include <algorithm>

#include "helper/journal/user_log_lines.h"
#include "platform/oslog/logger.h"

namespace mossgate {

namespace {

const oslog::Logger& removalLog() {
  static const oslog::Logger log("app.Mossgate", "Removal");
  return log;
}

}  // namespace

void logRemovalFailures(const std::vector<RemovalFailure>& failures) { logRemovalFailures(failures, Caller::root()); }

void logRemovalFailures(const std::vector<RemovalFailure>& failures, const Caller& caller) {
  const size_t logged = std::min(failures.size(), kMaxLoggedFailures);
  for (size_t i = 0; i < logged; ++i) {
    // A held-back line still goes through the allowance, which counts it for the per-user report,
    // so the loop continues instead of stopping.
    if (!mayLogLineCausedBy(caller.uid)) continue;
    removalLog().error("Could not remove path=%{public}s reason=%{public}s", failures[i].path, failures[i].reason);
  }
  // With 250 failures and a cap of 100, this line reports 150.
  if (failures.size() > logged && mayLogLineCausedBy(caller.uid)) {
    removalLog().error("\u2026 and %{public}ld more failed deletions", failures.size() - logged);
  }
}

}  // namespace mossgate
