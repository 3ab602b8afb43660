#include "helper/service/privileged_helper_exported.h"

#include "helper/removal/removal_handler.h"
#include "helper/service/helper_version.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/xpc/ns_xpc_connection.h"

namespace mossgate {

void PrivilegedHelperExported::removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) {
  if (!shares_) return handleRemovePaths(paths, caller_, withReply);
  // The removal stops soon after the client hangs up or dies: nobody is left to tell.
  removal::WorkAllowance::ClientGone clientGone;
  if (const xpc::NSXPCConnection* connection = xpc::NSXPCConnection::currentConnection()) {
    clientGone = [connection] { return connection->peerHasGone(); };
  }
  const std::optional<RemovalShares::Ticket> ticket = shares_->take(caller_.uid, privileged_, clientGone);
  if (!ticket) return withReply(false, "The request was dropped: its client went away.", {});
  handleRemovePaths(paths, caller_, ticket->bounds(), withReply);
}

void PrivilegedHelperExported::pingWithReply(const PingReply& withReply) {
  withReply(helperVersionString(foundation::NSBundle::mainBundle()));
}

}  // namespace mossgate
