#include "tools/mossgatectl/exit_status.h"

namespace mossgatectl {

int exitStatusFor(const mossgate::Problem& problem) {
  using Kind = mossgate::Problem::Kind;
  switch (problem.kind) {
    case Kind::usage:
    case Kind::helperTooLarge:  // the paths asked for at once do not fit one request
      return kExitUsage;
    case Kind::helperUnreachable:
      return kExitUnavailable;
    case Kind::helperRefused:
      return kExitNoPermission;
    case Kind::helperBusy:
      return kExitTemporaryFailure;
    case Kind::helperInterrupted:
    case Kind::helperMalformed:
      return kExitSoftware;
    case Kind::other:
      break;
  }
  return kExitPartial;
}

}  // namespace mossgatectl
