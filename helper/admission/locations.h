#pragma once

// Where the privileged helper may delete, and what it never deletes even there.

#include <string>
#include <string_view>
#include <vector>

namespace mossgate {

// The 79 cleanable roots for one home: 74 below the home, then 5 absolute
// ones, each standardized, in table order, duplicates kept.
[[nodiscard]] std::vector<std::string> allowedRoots(std::string_view homeDirectory);

// Whole-name, case-sensitive membership in the 43 names of credential and
// browser-state files that are never deleted, wherever they lie.
[[nodiscard]] bool protectedFileNames(std::string_view lastPathComponent);

// True when the path is, lies below or contains one of the home's eight
// credential stores, compared both as resolved and as standardized strings.
[[nodiscard]] bool isProtectedCredentialPath(std::string_view path, std::string_view homeDirectory);

}  // namespace mossgate
