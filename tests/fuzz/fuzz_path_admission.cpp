// Any request (one path per line) is judged without a crash, every path lands
// in exactly one list, and nothing admitted lies outside the allowed roots.
// The request's per-home tables judge exactly as tables built for each path
// alone would, and a caller other than root gets only what lies in its own
// home or, with an ownership rule, strictly below an absolute root.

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

namespace {

bool strictlyBelow(const std::string& path, const std::string& root) {
  return path.size() > root.size() && foundation::pathIsAtOrBelow(path, root);
}

// Each path judged on its own, with tables built for it alone.
std::vector<std::string> admittedOneByOne(const std::vector<std::string>& paths) {
  std::vector<std::string> admitted;
  for (const std::string& path : paths) {
    const std::string home = mossgate::homeDirectoryForPath(path).value_or("/var/root");
    if (auto canonical = mossgate::admittedPath(path, mossgate::allowedRoots(home), home)) {
      admitted.push_back(std::move(*canonical));
    }
  }
  return admitted;
}

bool underSomeRoot(const std::string& path) {
  const std::string home = mossgate::homeDirectoryForPath(path).value_or("/var/root");
  for (const std::string& root : mossgate::allowedRoots(home)) {
    if (foundation::pathIsAtOrBelow(path, root)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    oslog::setSink([](const oslog::LogRecord&) {});
    return true;
  }();
  (void)quiet;
  std::vector<std::string> paths;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      paths.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  paths.push_back(std::move(current));

  const mossgate::AdmissionResult result = mossgate::filterPaths(paths, "/var/root");
  if (result.admitted.size() + result.rejected.size() != paths.size()) std::abort();
  for (const std::string& admitted : result.admitted) {
    if (admitted.find('\0') != std::string::npos || admitted.find("/../") != std::string::npos ||
        !underSomeRoot(admitted))
      std::abort();
  }
  if (result.admitted != admittedOneByOne(paths)) std::abort();

  const mossgate::AdmissionCaller dev{.homeDirectory = "/Users/dev", .unprivilegedUser = 501, .isAdministrator = false};
  const mossgate::AdmissionResult forDev = mossgate::filterPaths(paths, dev);
  if (forDev.admitted.size() + forDev.rejected.size() != paths.size()) std::abort();
  if (forDev.ownershipRoots.size() != forDev.admitted.size()) std::abort();
  for (std::size_t i = 0; i < forDev.admitted.size(); ++i) {
    const std::string& admitted = forDev.admitted[i];
    const std::optional<std::string>& root = forDev.ownershipRoots[i];
    if (root ? !strictlyBelow(admitted, *root) : !strictlyBelow(admitted, "/Users/dev")) std::abort();
  }
  return 0;
}
