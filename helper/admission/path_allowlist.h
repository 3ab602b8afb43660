#pragma once

// Admission of the paths in a removal request: only what passes every test
// here may be deleted by the privileged helper.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossgate {

struct AdmissionResult {
  std::vector<std::string> admitted;  // canonical paths, in request order
  std::vector<std::string> rejected;  // request strings exactly as received
  // One entry for each admitted path: the absolute root below which the
  // caller must own the item (or a directory between that root and it) for
  // the deletion to go ahead; empty where no such rule applies.
  std::vector<std::optional<std::string>> ownershipRoots;
  // One entry for each admitted path: where it lies. Its deletion never
  // crosses a mount between that location and the item.
  struct Location {
    std::string root;          // the home or absolute root the path lies in
    bool callersHome = false;  // the caller's own home, for a caller other than root
  };
  std::vector<Location> locations;
};

// Who a request is judged for.
struct AdmissionCaller {
  // The fallback home, for paths that name no /Users home. None: only the
  // absolute roots can admit such paths.
  std::optional<std::string> homeDirectory;
  // Set for a caller other than root. Such a caller gets a path only when
  // every other rule admits it and it lies in the caller's own home (the
  // fallback home), or strictly below an absolute root: there the caller
  // must own it, unless the caller is an administrator.
  std::optional<uid_t> unprivilegedUser;
  bool isAdministrator = false;

  [[nodiscard]] static AdmissionCaller root(std::string_view homeDirectory) {
    return {.homeDirectory = std::string(homeDirectory), .unprivilegedUser = std::nullopt, .isAdministrator = false};
  }
};

// At most this many refusals of one request are logged one by one; a single
// line counts the rest.
inline constexpr size_t kMaxLoggedRefusals = 100;
// And at most this many refusal lines at once, and this many a minute after
// that, for one user other than root, whatever the number of requests; a
// line once a minute counts the rest.
inline constexpr size_t kMaxRefusalLinesPerMinute = 200;

// Judges every request path; logs the refusals, and once more when nothing
// was admitted.
[[nodiscard]] AdmissionResult filterPaths(const std::vector<std::string>& paths, const AdmissionCaller& caller);

// What filterPaths would decide, without logging anything: for a client that
// wants to offer only what the helper will accept.
[[nodiscard]] AdmissionResult judgePaths(const std::vector<std::string>& paths, const AdmissionCaller& caller);

// The same for root, with `homeDirectory` as the fallback home.
[[nodiscard]] AdmissionResult filterPaths(const std::vector<std::string>& paths, std::string_view homeDirectory);

// The canonical path when `path` is admitted under one of `roots` by the
// rules that apply to every caller.
[[nodiscard]] std::optional<std::string> admittedPath(std::string_view path, const std::vector<std::string>& roots,
                                                      std::string_view requestHome);

// "/Users/<name>" for a path in a user's home, read from the string alone.
[[nodiscard]] std::optional<std::string> homeDirectoryForPath(std::string_view path);

// The thirteen locations that are never deleted as a whole.
[[nodiscard]] std::vector<std::string> protectedSystemRoots(std::string_view canonicalHome,
                                                            std::string_view requestHome);

}  // namespace mossgate
