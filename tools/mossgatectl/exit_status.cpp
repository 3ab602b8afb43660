#include "tools/mossgatectl/exit_status.h"

namespace mossgatectl {

namespace {

// A clean, dry or real, that was asked for something it cannot remove (a
// path refused or missing), or that failed to remove part of its plan.
constexpr int kExitPartial = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnknownLink = 64;       // EX_USAGE: a link this handler does not know
constexpr int kExitUnavailable = 69;       // EX_UNAVAILABLE: the helper cannot be reached
constexpr int kExitSoftware = 70;          // EX_SOFTWARE: the conversation with the helper failed
constexpr int kExitCannotWrite = 73;       // EX_CANTCREAT: the history or the widget's store
constexpr int kExitTemporaryFailure = 75;  // EX_TEMPFAIL: the helper is busy
constexpr int kExitNoPermission = 77;      // EX_NOPERM: the helper refused this copy

}  // namespace

int exitStatusFor(const mossgate::Problem& problem) {
  using Kind = mossgate::Problem::Kind;
  switch (problem.kind) {
    case Kind::usage:
    case Kind::helperTooLarge:  // the paths asked for at once do not fit one request
      return kExitUsage;
    case Kind::unknownLink:
      return kExitUnknownLink;
    case Kind::cannotWrite:
      return kExitCannotWrite;
    case Kind::helperUnreachable:
      return kExitUnavailable;
    case Kind::helperRefused:
      return kExitNoPermission;
    case Kind::helperBusy:
      return kExitTemporaryFailure;
    case Kind::helperInterrupted:
    case Kind::helperMalformed:
      return kExitSoftware;
    case Kind::other:  // a clean that leaves something asked for, a snapshot not read or written
      break;
  }
  return kExitPartial;
}

}  // namespace mossgatectl
