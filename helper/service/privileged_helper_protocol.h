#pragma once

// PrivilegedHelperProtocol: everything the helper can be asked, and the one
// table (XPCProtocolDescription below) that turns a message into a call:
// selector, argument kinds, reply kinds. The companion app's side calls
// through PrivilegedHelperProxy.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/xpc/ns_xpc_interface.h"
#include "platform/xpc/xpc_client_connection.h"

namespace mossgate {

inline constexpr char kHelperMachServiceName[] = "app.Mossgate.Helper";

class PrivilegedHelperProtocol {
 public:
  // (success, message or null, refused paths as sent)
  using RemovePathsReply =
      std::function<void(bool success, std::optional<std::string> message, std::vector<std::string> rejected)>;
  using PingReply = std::function<void(std::string version)>;

  virtual ~PrivilegedHelperProtocol() = default;

  // removePaths:withReply:
  virtual void removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) = 0;
  // pingWithReply:
  virtual void pingWithReply(const PingReply& withReply) = 0;
};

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

template <>
struct xpc::XPCProtocolDescription<mossgate::PrivilegedHelperProtocol> {
  [[nodiscard]] static std::vector<xpc::XPCMethod> methods();
};
