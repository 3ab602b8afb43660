#include "helper/service/privileged_helper_delegate.h"

#include "helper/admission/caller_account.h"
#include "helper/journal/user_log_lines.h"
#include "helper/service/privileged_helper_exported.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/oslog/logger.h"

namespace mossgate {

namespace {

const oslog::Logger& delegateLog() {
  static const oslog::Logger log("app.Mossgate", "Connection");
  return log;
}

}  // namespace

std::string clientRequirementText() {
  return std::string("anchor apple generic and certificate leaf[subject.OU] = \"") + MOSSGATE_TEAM_ID +
         "\" and identifier \"" + kClientIdentifier + "\"";
}

Status checkClient(pid_t pid, const security::audit_token_t& auditToken, std::uint64_t maxClientBytes) {
  using namespace security;
  if (pid <= 0) return Problem{"it has no process identifier"};

  // The audit token names the process that connected, not just its number.
  const SecGuestAttributes attributes = {{std::string(kSecGuestAttributePid), std::int32_t{pid}},
                                         {std::string(kSecGuestAttributeAudit), auditToken}};
  SecCodeRef guest = nullptr;
  if (SecCodeCopyGuestWithAttributes(nullptr, &attributes, kSecCSDefaultFlags, &guest) != errSecSuccess ||
      guest == nullptr)
    return Problem{"it has exited"};
  const CFRef<OpaqueSecCode> code(guest);

  SecRequirementRef compiled = nullptr;
  if (SecRequirementCreateWithString(clientRequirementText(), kSecCSDefaultFlags, &compiled) != errSecSuccess ||
      compiled == nullptr)
    return Problem{"the client requirement does not compile"};
  const CFRef<OpaqueSecRequirement> requirement(compiled);

  std::string why;
  const OSStatus status =
      SecCodeCheckValidityWithErrors(code.get(), kSecCSDefaultFlags, requirement.get(), &why, maxClientBytes);
  if (status == errSecSuccess) return {};
  return Problem{why.empty() ? "its check failed (status " + std::to_string(status) + ")" : why};
}

bool clientMeetsRequirement(pid_t pid, const security::audit_token_t& auditToken, std::uint64_t maxClientBytes) {
  return checkClient(pid, auditToken, maxClientBytes).ok();
}

bool isPrivilegedPeer(const xpc::NSXPCConnection& connection) {
  const Caller caller{.uid = connection.effectiveUserIdentifier(),
                      .gid = connection.effectiveGroupIdentifier(),
                      .supplementaryGroups = connection.supplementaryGroups()};
  // Root passes on the first test, without isAdministrator being asked.
  return caller.isRoot() || isAdministrator(caller);
}

bool PrivilegedHelperDelegate::listenerShouldAcceptNewConnection(xpc::NSXPCListener& /*listener*/,
                                                                 xpc::NSXPCConnection& newConnection) {
  if (const auto checked = checkClient(newConnection.processIdentifier(), newConnection.auditToken(), maxClientBytes_);
      !checked.ok()) {
    const uid_t uid = newConnection.effectiveUserIdentifier();
    if (mayLogLineCausedBy(uid)) {
      delegateLog().notice("Refused a client: process %{public}ld of user %{public}ld: %{public}s",
                           newConnection.processIdentifier(), uid, checked.problem());
    }
    return false;
  }
  newConnection.setExportedInterface(xpc::NSXPCInterface::interfaceWithProtocol<PrivilegedHelperProtocol>());
  // The caller comes from the same pinned peer as the signature check.
  Caller caller{.uid = newConnection.effectiveUserIdentifier(),
                .gid = newConnection.effectiveGroupIdentifier(),
                .supplementaryGroups = newConnection.supplementaryGroups()};
  // Root and administrators, as the listener judged them for its places and budgets.
  const bool privileged = newConnection.isPrivileged() || caller.isRoot();
  newConnection.setExportedObject(
      std::make_shared<PrivilegedHelperExported>(std::move(caller), removalShares_, privileged));
  newConnection.resume();
  return true;
}

}  // namespace mossgate
