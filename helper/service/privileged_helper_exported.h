#pragma once

#include "helper/admission/caller.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/foundation/ns_object.h"

namespace mossgate {

// The object that each accepted connection exports. It holds only who is
// asking, fixed when the connection was accepted: every call is handled from
// start to end on its own, for that caller.
class PrivilegedHelperExported final : public foundation::NSObject, public PrivilegedHelperProtocol {
 public:
  explicit PrivilegedHelperExported(Caller caller) : caller_(std::move(caller)) {}
  // Acts for root; for in-process callers that stand in for a root client.
  PrivilegedHelperExported() : PrivilegedHelperExported(Caller::root()) {}

  void removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) override;
  void pingWithReply(const PingReply& withReply) override;

  [[nodiscard]] const Caller& caller() const { return caller_; }

 private:
  Caller caller_;
};

}  // namespace mossgate
