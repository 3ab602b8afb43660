#pragma once

// What the system's account databases say about a caller: its home and
// whether it administers the machine.

#include "helper/admission/caller.h"
#include "helper/admission/path_allowlist.h"

namespace mossgate {

// Members of this group (a build setting, default "sudo") may have anything
// below the absolute roots removed, as root may.
[[nodiscard]] const char* administratorsGroupName();

[[nodiscard]] bool isAdministrator(const Caller& caller);

// The caller's own home, standardized: the home in its passwd entry. None
// when it has no entry, or the entry names no directory of its own ("/" or a
// relative path), so that only the absolute roots can admit for it.
[[nodiscard]] std::optional<std::string> callerHomeDirectory(const Caller& caller);

// How admission judges a request of `caller`. Root keeps the helper's own
// home (NSHomeDirectory()) as the fallback home and no further rule.
[[nodiscard]] AdmissionCaller admissionCallerFor(const Caller& caller);

}  // namespace mossgate
