#pragma once

// What every admission fuzz target holds a request to: one path per line,
// every path in exactly one list, nothing admitted outside the allowed
// roots, and a caller other than root given only what lies in its own home
// or, with an ownership rule, strictly below an absolute root, each admitted
// path inside the location it is said to lie in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "helper/admission/locations.h"
#include "helper/admission/path_allowlist.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/oslog/logger.h"

namespace fuzzadmission {

inline bool strictlyBelow(const std::string& path, const std::string& root) {
  return path.size() > root.size() && foundation::pathIsAtOrBelow(path, root);
}

inline void silenceTheLog() {
  static const bool quiet = [] {
    oslog::setSink([](const oslog::LogRecord&) {});
    return true;
  }();
  (void)quiet;
}

// The request's paths, one a line; at most `maxPaths` of them.
inline std::vector<std::string> pathsOf(const std::uint8_t* data, std::size_t size, std::size_t maxPaths) {
  std::vector<std::string> paths(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      paths.back().push_back(static_cast<char>(data[i]));
    } else if (paths.size() == maxPaths) {
      break;
    } else {
      paths.emplace_back();
    }
  }
  return paths;
}

inline bool underSomeRoot(const std::string& path) {
  // The roots of the home asked about last: the paths of one input share a
  // home or two, and building the list is most of this check's cost.
  static std::string lastHome;
  static std::vector<std::string> roots;
  const std::string home = mossgate::homeDirectoryForPath(path).value_or("/var/root");
  if (roots.empty() || home != lastHome) {
    roots = mossgate::allowedRoots(home);
    lastHome = home;
  }
  for (const std::string& root : roots) {
    if (foundation::pathIsAtOrBelow(path, root)) return true;
  }
  return false;
}

// Judges the paths for root and for an unprivileged user; aborts on any
// broken promise. Returns root's result for further checks.
inline mossgate::AdmissionResult checkAdmission(const std::vector<std::string>& paths) {
  mossgate::AdmissionResult result = mossgate::filterPaths(paths, "/var/root");
  if (result.admitted.size() + result.rejected.size() != paths.size()) std::abort();
  if (result.locations.size() != result.admitted.size()) std::abort();
  for (std::size_t i = 0; i < result.admitted.size(); ++i) {
    const std::string& admitted = result.admitted[i];
    if (admitted.find('\0') != std::string::npos || admitted.find("/../") != std::string::npos ||
        !underSomeRoot(admitted) || !foundation::pathIsAtOrBelow(admitted, result.locations[i].root) ||
        result.locations[i].callersHome)
      std::abort();
  }

  const mossgate::AdmissionCaller dev{.homeDirectory = "/Users/dev", .unprivilegedUser = 501, .isAdministrator = false};
  const mossgate::AdmissionResult forDev = mossgate::filterPaths(paths, dev);
  if (forDev.admitted.size() + forDev.rejected.size() != paths.size()) std::abort();
  if (forDev.ownershipRoots.size() != forDev.admitted.size()) std::abort();
  if (forDev.locations.size() != forDev.admitted.size()) std::abort();
  for (std::size_t i = 0; i < forDev.admitted.size(); ++i) {
    const std::string& admitted = forDev.admitted[i];
    const std::optional<std::string>& root = forDev.ownershipRoots[i];
    const mossgate::AdmissionResult::Location& location = forDev.locations[i];
    if (root ? !strictlyBelow(admitted, *root) : !strictlyBelow(admitted, "/Users/dev")) std::abort();
    // Every path of a user's is judged by owner: in their home, or below the root.
    if (!strictlyBelow(admitted, location.root) || location.callersHome == root.has_value()) std::abort();
  }
  return result;
}

}  // namespace fuzzadmission
