// Any request (one path per line) is judged without a crash, every path lands
// in exactly one list, and nothing admitted lies outside the allowed roots.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/admission/locations.h"
#include "helper/admission/path_allowlist.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/oslog/logger.h"

namespace {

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
  return 0;
}
