#pragma once

// The helper's service settings: the listener's limits, which the service
// unit may set on the command line. Every one has a default, so the helper
// runs with no arguments at all.
//
//   --max-connections=N        open connections at once, all users (256)
//   --connections-per-user=N   open connections at once for one user but root (4)
//   --idle-timeout=SECONDS     an accepted connection silent this long is closed (30)
//   --send-timeout=SECONDS     a reply not taken this long ends its connection (10)
//   --messages-in-flight=N     messages held in memory at once (16), a quarter kept for root and administrators
//   --messages-per-user=N      of those, held at once by one user but root and administrators (1)
//   --reserved-connections=N   of the open connections, kept for root and administrators (8)
//   --requests-per-second=N    connections and messages of one user, on average and at once (20)
//   --privileged-requests-per-second=N   the same for root and for each administrator (500)
//   --max-client-size=MIB      a client executable larger than this is refused unread (64)
//   --removals-per-user=N      removals running at once for one user but root and administrators (1)
//   --entries-per-second=N     folder entries the removals of such a user may meet, on average (20000)
//   --entries-at-once=N        and at once (1000000); a request past them stops and says so
//   --worker-user=NAME|UID     the account its parser workers run as (_mossgate-worker); never root
//
// SECONDS may have a fraction, to the millisecond ("0.5").

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/removal/removal_shares.h"
#include "platform/xpc/ns_xpc_listener.h"
#include "result/result.h"

namespace mossgate {

// The account of the parser workers, as named on the command line: a uid
// (whose group is the same number; nothing is looked up) or a user name,
// looked up when the helper starts.
struct WorkerAccountChoice {
  std::string name = "_mossgate-worker";  // the package's system user
  std::optional<uid_t> uid;
};

struct WorkerAccount {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct HelperSettings {
  // The listener's defaults, but for a few places kept for root and administrators.
  xpc::NSXPCListenerLimits listener{.reservedConnections = 8};
  size_t maxClientMebibytes = 64;
  RemovalLimits removal;
  WorkerAccountChoice workerUser;

  [[nodiscard]] std::uint64_t maxClientBytes() const { return std::uint64_t{maxClientMebibytes} << 20; }
};

// A problem of kind `usage` names the option it refuses.
[[nodiscard]] Result<HelperSettings> parseHelperSettings(const std::vector<std::string>& arguments);

// The uid and gid of the chosen account; a usage problem when it is root's
// or no such user exists.
[[nodiscard]] Result<WorkerAccount> resolveWorkerAccount(const WorkerAccountChoice& choice);

}  // namespace mossgate
