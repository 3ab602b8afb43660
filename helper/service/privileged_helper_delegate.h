#pragma once

// Who gets an answer: only the companion app, signed by this developer team
// under the identifier "app.Mossgate".

#include <string>
#include <sys/types.h>

#include "platform/security/sec_code.h"
#include "platform/xpc/ns_xpc_listener.h"

namespace mossgate {

inline constexpr char kClientIdentifier[] = "app.Mossgate";

// anchor apple generic and certificate leaf[subject.OU] = "<team>" and identifier "app.Mossgate"
[[nodiscard]] std::string clientRequirementText();

// Whether the process (pinned by `auditToken`) runs an executable whose
// signature meets the client requirement. Every Security object is released
// before it returns.
[[nodiscard]] bool clientMeetsRequirement(pid_t pid, const security::audit_token_t& auditToken);

class PrivilegedHelperDelegate final : public xpc::NSXPCListenerDelegate {
 public:
  PrivilegedHelperDelegate() = default;

  // Accepts exactly the companion app; gives each accepted connection the
  // protocol's interface and a new exported object of its own.
  [[nodiscard]] bool listenerShouldAcceptNewConnection(xpc::NSXPCListener& listener,
                                                       xpc::NSXPCConnection& newConnection) override;
};

}  // namespace mossgate
