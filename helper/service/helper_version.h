#pragma once

#include <string>

#include "platform/foundation/ns_bundle.h"

namespace mossgate {

// "MossgateHelper/<short version>/<build version>" from the bundle's
// CFBundleShortVersionString and CFBundleVersion; "?" stands in for a value
// that is missing or not a string.
[[nodiscard]] std::string helperVersionString(const foundation::NSBundle& bundle);

}  // namespace mossgate
