#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/admission/caller.h"
#include "removal/link_safe_removal.h"
#include "removal/work_allowance.h"

namespace mossgate {

// The reply of removePaths:withReply:: whether everything admitted is gone,
// what went wrong or was refused, and the refused paths as sent.
using RemovePathsReply =
    std::function<void(bool success, std::optional<std::string> message, std::vector<std::string> rejected)>;

// What one request's removals may use. The defaults: the removal's own
// choices, and no limit on the entries it meets.
struct RemovalBounds {
  // Charged for every entry met; the request stops when it says no. Not owned.
  removal::WorkAllowance* allowance = nullptr;
  // At most this many threads of each kind, whatever the file system would
  // have; none: the removal's own choice.
  std::optional<unsigned> mostWorkers;
  std::optional<unsigned> mostDirectoryClosers;
  size_t descriptorBudget = removal::kDefaultRemovalDescriptors;
};

// Admits the requested paths for `caller`, deletes the admitted ones that
// exist and calls `reply` exactly once, before returning. A path named
// twice, or lying inside another admitted path, is walked once, as part of
// the outermost; the reply still accounts for each as sent.
void handleRemovePaths(const std::vector<std::string>& paths, const Caller& caller, const RemovalBounds& bounds,
                       const RemovePathsReply& reply);
void handleRemovePaths(const std::vector<std::string>& paths, const Caller& caller, const RemovePathsReply& reply);

// The same for a root caller.
void handleRemovePaths(const std::vector<std::string>& paths, const RemovePathsReply& reply);

// The refusal part of the reply's message; counts and lists refused paths.
[[nodiscard]] std::string rejectionSummary(const std::vector<std::string>& admitted,
                                           const std::vector<std::string>& rejected);

}  // namespace mossgate
