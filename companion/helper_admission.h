#pragma once

// The one place where the companion asks the helper's own admission code
// whether a path would be accepted, so it never offers what the helper refuses.

#include <string_view>

#include "helper/admission/caller.h"

namespace mossgate::companion {

[[nodiscard]] bool helperWouldAdmit(std::string_view path, const Caller& caller);

}  // namespace mossgate::companion
