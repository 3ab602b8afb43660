#pragma once

// What a hostile local user does to the helper, as the red-team pass did it;
// the service tests and the client check benchmark both act it out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result/result.h"

namespace hostile {

// Puts a sparse hole of `bytes` between the signed code of `file` and its
// signature block: a copy that costs its maker nothing on disk.
[[nodiscard]] mossgate::Status padBeforeSignature(const std::filesystem::path& file, std::uint64_t bytes);

struct FloodOutcome {
  int served = 0;  // requests answered
  int busy = 0;    // connections and requests told the helper is busy
};

// Sends `count` removal requests of `paths` paths of `length` bytes that the
// helper refuses, on one connection for as long as the helper keeps it,
// connecting again whenever it is told the helper is busy; stops early when
// the helper cannot be reached or refuses the client.
[[nodiscard]] FloodOutcome floodWithRefusedRemovals(int count, size_t paths, size_t length);

// The same with `paths` in every request: paths the helper admits but cannot
// remove make it log a failure line for each.
[[nodiscard]] FloodOutcome floodWithRemovals(int count, const std::vector<std::string>& paths);

}  // namespace hostile
