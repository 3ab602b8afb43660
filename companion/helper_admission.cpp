#include "companion/helper_admission.h"

#include <string>
#include <vector>

#include "helper/admission/caller_account.h"
#include "helper/admission/path_allowlist.h"

namespace mossgate::companion {

// Judged exactly as the helper judges a request from `caller`, without its
// refusal log: asking is not a request.
bool helperWouldAdmit(std::string_view path, const Caller& caller) {
  const AdmissionResult judged = judgePaths({std::string(path)}, admissionCallerFor(caller));
  return !judged.admitted.empty();
}

}  // namespace mossgate::companion
