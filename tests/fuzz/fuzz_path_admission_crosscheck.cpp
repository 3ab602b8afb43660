// Any request (one path per line) keeps every promise of
// path_admission_checks.h, and the request's per-home tables judge exactly
// as tables built for each path alone would. Slow (each path's tables hold
// real file-system lookups), so it mostly replays the corpus; the fast
// target for exploring is fuzz_path_admission.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/fuzz/path_admission_checks.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzadmission::silenceTheLog();
  const std::vector<std::string> paths =
      fuzzadmission::pathsOf(data, size, std::numeric_limits<std::size_t>::max());
  if (fuzzadmission::checkAdmission(paths).admitted != admittedOneByOne(paths)) std::abort();
  return 0;
}
