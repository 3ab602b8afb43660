#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/admission/caller.h"

namespace mossgate {

// The reply of removePaths:withReply:: whether everything admitted is gone,
// what went wrong or was refused, and the refused paths as sent.
using RemovePathsReply =
    std::function<void(bool success, std::optional<std::string> message, std::vector<std::string> rejected)>;

// Admits the requested paths for `caller`, deletes the admitted ones that
// exist and calls `reply` exactly once, before returning.
void handleRemovePaths(const std::vector<std::string>& paths, const Caller& caller, const RemovePathsReply& reply);

// The same for a root caller.
void handleRemovePaths(const std::vector<std::string>& paths, const RemovePathsReply& reply);

// The refusal part of the reply's message; counts and lists refused paths.
[[nodiscard]] std::string rejectionSummary(const std::vector<std::string>& admitted,
                                           const std::vector<std::string>& rejected);

}  // namespace mossgate
