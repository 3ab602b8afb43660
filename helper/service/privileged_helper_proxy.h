#pragma once

// The companion app's end of PrivilegedHelperProtocol.

#include "helper/service/privileged_helper_protocol.h"
#include "platform/xpc/xpc_client_connection.h"
#include "result/result.h"

namespace mossgate {

// The connection's error as a Problem of ours, its kind the one callers tell apart.
[[nodiscard]] Problem helperProblem(const xpc::XPCClientError& error);

// The app's end: each call sends one message and waits for its reply, which
// it passes to the reply block; if no valid reply comes, the error handler
// is called instead (remoteObjectProxyWithErrorHandler:).
class PrivilegedHelperProxy final : public PrivilegedHelperProtocol {
 public:
  using ErrorHandler = std::function<void(const Problem& problem)>;

  PrivilegedHelperProxy(xpc::XPCClientConnection& connection, ErrorHandler errorHandler)
      : connection_(connection), errorHandler_(std::move(errorHandler)) {}

  void removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) override;
  void pingWithReply(const PingReply& withReply) override;

 private:
  xpc::XPCClientConnection& connection_;
  ErrorHandler errorHandler_;
};

}  // namespace mossgate
