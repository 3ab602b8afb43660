#pragma once

// Admission of the paths in a removal request: only what passes every test
// here may be deleted by the privileged helper.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossgate {

struct AdmissionResult {
  std::vector<std::string> admitted;  // canonical paths, in request order
  std::vector<std::string> rejected;  // request strings exactly as received
};

// Judges every request path; logs each refusal, and once more when nothing
// was admitted. `homeDirectory` is the fallback for paths outside /Users.
[[nodiscard]] AdmissionResult filterPaths(const std::vector<std::string>& paths, std::string_view homeDirectory);

// The canonical path when `path` is admitted under one of `roots`.
[[nodiscard]] std::optional<std::string> admittedPath(std::string_view path, const std::vector<std::string>& roots,
                                                      std::string_view requestHome);

// "/Users/<name>" for a path in a user's home, read from the string alone.
[[nodiscard]] std::optional<std::string> homeDirectoryForPath(std::string_view path);

// The thirteen locations that are never deleted as a whole.
[[nodiscard]] std::vector<std::string> protectedSystemRoots(std::string_view canonicalHome,
                                                            std::string_view requestHome);

}  // namespace mossgate
