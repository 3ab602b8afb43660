#pragma once

// The cap on the log lines one user can cause: each line the helper writes
// because of what a user other than root sent it (a refused client, a
// deletion that failed) spends from that user's allowance first. Each line
// can carry a path of 4 KiB, and a user sends requests as fast as the request
// budget lets them, so without it one user could write the log full. What is
// held back is counted, in one line a minute per user.

#include <sys/types.h>

#include <cstddef>

namespace mossgate {

// Lines at once, and lines a minute after that, for one user other than root.
inline constexpr size_t kMaxUserLogLinesPerMinute = 200;

// Whether one more line that `uid` caused may be written; always for root.
[[nodiscard]] bool mayLogLineCausedBy(uid_t uid);

}  // namespace mossgate
