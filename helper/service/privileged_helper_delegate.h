#pragma once

// Who gets an answer: only the companion app, signed by this developer team
// under the identifier "app.Mossgate".

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "helper/removal/removal_shares.h"

#include "platform/security/sec_code.h"
#include "platform/xpc/ns_xpc_listener.h"
#include "result/result.h"

namespace mossgate {

inline constexpr char kClientIdentifier[] = "app.Mossgate";

// anchor apple generic and certificate leaf[subject.OU] = "<team>" and identifier "app.Mossgate"
[[nodiscard]] std::string clientRequirementText();

// Whether the process (pinned by `auditToken`) is the signed client, or why
// not, in words for the log: it runs an executable of at most
// `maxClientBytes` whose signature meets the client requirement, and nothing
// else has entered it or can (SecCodeCheckValidityWithErrors). Every Security
// object is released before it returns.
[[nodiscard]] Status checkClient(pid_t pid, const security::audit_token_t& auditToken,
                                 std::uint64_t maxClientBytes = security::kSecCodeDefaultMaximumSize);

// Whether the process is the signed client: checkClient finds nothing against it.
[[nodiscard]] bool clientMeetsRequirement(pid_t pid, const security::audit_token_t& auditToken,
                                          std::uint64_t maxClientBytes = security::kSecCodeDefaultMaximumSize);

// Root and administrators: they may take the listener's reserved places and
// have a request budget of their own, so no other user's load locks them out.
[[nodiscard]] bool isPrivilegedPeer(const xpc::NSXPCConnection& connection);

class PrivilegedHelperDelegate final : public xpc::NSXPCListenerDelegate {
 public:
  explicit PrivilegedHelperDelegate(std::uint64_t maxClientBytes = security::kSecCodeDefaultMaximumSize,
                                    const RemovalLimits& removalLimits = {})
      : maxClientBytes_(maxClientBytes), removalShares_(std::make_shared<RemovalShares>(removalLimits)) {}

  // Accepts exactly the companion app; gives each accepted connection the
  // protocol's interface and a new exported object of its own. A refusal is
  // logged with its reason, within the peer's user's log allowance: the
  // client itself hears only that it was refused.
  [[nodiscard]] bool listenerShouldAcceptNewConnection(xpc::NSXPCListener& listener,
                                                       xpc::NSXPCConnection& newConnection) override;

 private:
  std::uint64_t maxClientBytes_;
  std::shared_ptr<RemovalShares> removalShares_;  // every connection's removals share them
};

}  // namespace mossgate
