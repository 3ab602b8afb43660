#pragma once

// PrivilegedHelperProtocol: everything the helper can be asked, and the one
// table (XPCProtocolDescription below) that turns a message into a call:
// selector, argument kinds, reply kinds. The companion app's side calls
// through PrivilegedHelperProxy (privileged_helper_proxy.h), which the
// helper itself never links.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/xpc/ns_xpc_interface.h"

namespace mossgate {

inline constexpr char kHelperMachServiceName[] = "app.Mossgate.Helper";
inline constexpr char kRemovePathsSelector[] = "removePaths:withReply:";
inline constexpr char kPingSelector[] = "pingWithReply:";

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

}  // namespace mossgate

template <>
struct xpc::XPCProtocolDescription<mossgate::PrivilegedHelperProtocol> {
  [[nodiscard]] static std::vector<xpc::XPCMethod> methods();
};
