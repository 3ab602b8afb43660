#pragma once

#include "helper/service/privileged_helper_protocol.h"
#include "platform/foundation/ns_object.h"

namespace mossgate {

// The object that each accepted connection exports. It holds nothing: every
// call is handled from start to end on its own.
class PrivilegedHelperExported final : public foundation::NSObject, public PrivilegedHelperProtocol {
 public:
  PrivilegedHelperExported() = default;

  void removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) override;
  void pingWithReply(const PingReply& withReply) override;
};

}  // namespace mossgate
