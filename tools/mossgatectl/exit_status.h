#pragma once

// mossgatectl's exit statuses (mossgatectl(1), EXIT STATUS) for what stopped
// a command, chosen here alone.

#include "result/result.h"

namespace mossgatectl {

// A clean, dry or real, that was asked for something it cannot remove (a
// path refused or missing), or that failed to remove part of its plan.
inline constexpr int kExitPartial = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnknownLink = 64;  // EX_USAGE: a link this handler does not know
inline constexpr int kExitUnavailable = 69;  // EX_UNAVAILABLE: the helper cannot be reached
inline constexpr int kExitSoftware = 70;     // EX_SOFTWARE: the conversation with the helper failed
inline constexpr int kExitCannotWrite = 73;  // EX_CANTCREAT: the history or the widget's store
inline constexpr int kExitTemporaryFailure = 75;  // EX_TEMPFAIL: the helper is busy
inline constexpr int kExitNoPermission = 77;      // EX_NOPERM: the helper refused this copy

// Prints nothing: each command words its own report of the problem.
[[nodiscard]] int exitStatusFor(const mossgate::Problem& problem);

}  // namespace mossgatectl
