#pragma once

// The companion app's end of PrivilegedHelperProtocol.

#include "helper/service/privileged_helper_protocol.h"
#include "platform/xpc/xpc_client_connection.h"

namespace mossgate {

// The app's end: each call sends one message and waits for its reply, which
// it passes to the reply block; if no valid reply comes, the error handler
// is called instead (remoteObjectProxyWithErrorHandler:).
class PrivilegedHelperProxy final : public PrivilegedHelperProtocol {
 public:
  using ErrorHandler = std::function<void(const xpc::XPCClientError& error)>;

  PrivilegedHelperProxy(xpc::XPCClientConnection& connection, ErrorHandler errorHandler)
      : connection_(connection), errorHandler_(std::move(errorHandler)) {}

  void removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) override;
  void pingWithReply(const PingReply& withReply) override;

 private:
  xpc::XPCClientConnection& connection_;
  ErrorHandler errorHandler_;
};

}  // namespace mossgate
