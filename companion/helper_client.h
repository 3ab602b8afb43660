#pragma once

// The companion's removals through the privileged helper: one connection,
// the paths split into requests that each fit one message, and the
// connection closed again before anything is reported.

#include <optional>
#include <string>
#include <vector>

#include "result/result.h"

namespace mossgate::companion {

struct HelperRemovalReply {
  bool success = true;                    // every request answered and fully done
  std::vector<std::string> messageLines;  // failure lines and refusal summaries, in order
  std::vector<std::string> rejected;      // refused paths, as sent
  size_t requestsSent = 0;
  size_t requestsAnswered = 0;
  Status asked;                           // or why the helper could not be asked (further)
};

// Splits `paths`, in order, into requests whose removePaths:withReply: message
// stays within `messageLimit` bytes on the wire.
[[nodiscard]] std::vector<std::vector<std::string>> removalRequests(const std::vector<std::string>& paths,
                                                                    size_t messageLimit);

[[nodiscard]] HelperRemovalReply removeThroughHelper(const std::vector<std::string>& paths);

// One sentence a user can act on, for a helper that could not be asked.
[[nodiscard]] std::string helperErrorText(const Problem& problem);

// Whether the helper's socket takes a connection now (where systemd listens
// for it, that starts the helper). Nothing is sent.
[[nodiscard]] bool helperReachable();

}  // namespace mossgate::companion
