#include "helper/service/privileged_helper_delegate.h"

#include "helper/service/privileged_helper_exported.h"
#include "helper/service/privileged_helper_protocol.h"

namespace mossgate {

std::string clientRequirementText() {
  return std::string("anchor apple generic and certificate leaf[subject.OU] = \"") + MOSSGATE_TEAM_ID +
         "\" and identifier \"" + kClientIdentifier + "\"";
}

bool clientMeetsRequirement(pid_t pid, const security::audit_token_t& auditToken) {
  using namespace security;
  if (pid <= 0) return false;

  // The audit token names the process that connected, not just its number.
  const SecGuestAttributes attributes = {{std::string(kSecGuestAttributePid), std::int32_t{pid}},
                                         {std::string(kSecGuestAttributeAudit), auditToken}};
  SecCodeRef guest = nullptr;
  if (SecCodeCopyGuestWithAttributes(nullptr, &attributes, kSecCSDefaultFlags, &guest) != errSecSuccess ||
      guest == nullptr)
    return false;
  const CFRef<OpaqueSecCode> code(guest);

  SecStaticCodeRef onDisk = nullptr;
  if (SecCodeCopyStaticCode(code.get(), kSecCSDefaultFlags, &onDisk) != errSecSuccess || onDisk == nullptr)
    return false;
  const CFRef<OpaqueSecStaticCode> staticCode(onDisk);

  SecRequirementRef compiled = nullptr;
  if (SecRequirementCreateWithString(clientRequirementText(), kSecCSDefaultFlags, &compiled) != errSecSuccess ||
      compiled == nullptr)
    return false;
  const CFRef<OpaqueSecRequirement> requirement(compiled);

  return SecStaticCodeCheckValidity(staticCode.get(), kSecCSDefaultFlags, requirement.get()) == errSecSuccess;
}

bool PrivilegedHelperDelegate::listenerShouldAcceptNewConnection(xpc::NSXPCListener& /*listener*/,
                                                                 xpc::NSXPCConnection& newConnection) {
  if (!clientMeetsRequirement(newConnection.processIdentifier(), newConnection.auditToken())) return false;
  newConnection.setExportedInterface(xpc::NSXPCInterface::interfaceWithProtocol<PrivilegedHelperProtocol>());
  // The caller comes from the same pinned peer as the signature check.
  Caller caller{.uid = newConnection.effectiveUserIdentifier(),
                .gid = newConnection.effectiveGroupIdentifier(),
                .supplementaryGroups = newConnection.supplementaryGroups()};
  newConnection.setExportedObject(std::make_shared<PrivilegedHelperExported>(std::move(caller)));
  newConnection.resume();
  return true;
}

}  // namespace mossgate
