#pragma once

#include <memory>

#include "helper/admission/caller.h"
#include "helper/removal/removal_shares.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/foundation/ns_object.h"

namespace mossgate {

// The object that each accepted connection exports. It holds who is asking,
// fixed when the connection was accepted, and the shares its removals draw
// on: every call is handled from start to end on its own, for that caller.
class PrivilegedHelperExported final : public foundation::NSObject, public PrivilegedHelperProtocol {
 public:
  // Removals take their share from `shares`, as a privileged peer's when
  // `privileged`; none: no shares, for in-process callers.
  PrivilegedHelperExported(Caller caller, std::shared_ptr<RemovalShares> shares, bool privileged)
      : caller_(std::move(caller)), shares_(std::move(shares)), privileged_(privileged) {}
  explicit PrivilegedHelperExported(Caller caller) : PrivilegedHelperExported(std::move(caller), nullptr, false) {}
  // Acts for root; for in-process callers that stand in for a root client.
  PrivilegedHelperExported() : PrivilegedHelperExported(Caller::root()) {}

  void removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) override;
  void pingWithReply(const PingReply& withReply) override;

  [[nodiscard]] const Caller& caller() const { return caller_; }

 private:
  Caller caller_;
  std::shared_ptr<RemovalShares> shares_;
  bool privileged_;
};

}  // namespace mossgate
