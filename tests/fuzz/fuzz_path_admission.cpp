// Any small request (one path per line, at most a few paths) is judged
// without a crash and keeps every promise of path_admission_checks.h. Small
// inputs keep it fast enough to explore; the cross-check of the request's
// shared tables against per-path ones is fuzz_path_admission_crosscheck.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/path_admission_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzadmission::silenceTheLog();
  (void)fuzzadmission::checkAdmission(fuzzadmission::pathsOf(data, size, 8));
  return 0;
}
