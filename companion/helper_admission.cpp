#include "companion/helper_admission.h"

#include <pwd.h>

#include <string>

#include "helper/admission/locations.h"
#include "helper/admission/path_allowlist.h"

namespace mossgate::companion {

namespace {

// The helper runs as root; a path outside /Users is judged against root's home.
std::string helperHomeDirectory() {
  const passwd* root = ::getpwuid(0);
  return root != nullptr && root->pw_dir != nullptr ? root->pw_dir : "/var/root";
}

}  // namespace

// Composed exactly as filterPaths judges one path, without its refusal log:
// asking is not a request.
bool helperWouldAdmit(std::string_view path, const Caller& caller) {
  (void)caller;  // admission does not yet depend on who asks
  const std::string requestHome = homeDirectoryForPath(path).value_or(helperHomeDirectory());
  return admittedPath(path, allowedRoots(requestHome), requestHome).has_value();
}

}  // namespace mossgate::companion
