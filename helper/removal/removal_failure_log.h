#pragma once

// Failed deletions in the journal, beside the refusals: an administrator who
// reads only the log learns what the helper admitted but could not remove.

#include <string>
#include <vector>

#include "helper/admission/caller.h"
#include "helper/admission/path_allowlist.h"

namespace mossgate {

// An admitted path that was not removed, and why, as the reply words it.
struct RemovalFailure {
  std::string path;
  std::string reason;
};

// A request that fails everywhere floods the journal no more than one that
// is refused everywhere.
inline constexpr size_t kMaxLoggedFailures = kMaxLoggedRefusals;

// One error line per failure, the first kMaxLoggedFailures of them, then one
// line counting the rest. A caller other than root spends a line of their
// log allowance on each (user_log_lines.h), so that a user who makes every
// request fail floods the journal no more than one whose requests are refused.
void logRemovalFailures(const std::vector<RemovalFailure>& failures, const Caller& caller);

// The same for a root caller.
void logRemovalFailures(const std::vector<RemovalFailure>& failures);

}  // namespace mossgate
