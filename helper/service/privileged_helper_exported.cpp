#include "helper/service/privileged_helper_exported.h"

#include "helper/removal/removal_handler.h"
#include "helper/service/helper_version.h"
#include "platform/foundation/ns_bundle.h"

namespace mossgate {

void PrivilegedHelperExported::removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) {
  handleRemovePaths(paths, caller_, withReply);
}

void PrivilegedHelperExported::pingWithReply(const PingReply& withReply) {
  withReply(helperVersionString(foundation::NSBundle::mainBundle()));
}

}  // namespace mossgate
