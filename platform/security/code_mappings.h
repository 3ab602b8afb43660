#pragma once

// The code mapped into a running process, as /proc/PID/maps lists it. Each
// executable mapping of a file must be of the process's signed executable or
// of a file that only root can write, and must still hold that file's bytes:
// a page of code written since it was mapped (a tracer's breakpoint or patch,
// or the process's own doing) is the process's private copy, anonymous
// memory in a mapping of a file, as /proc/PID/pagemap shows each page.

#include <sys/stat.h>

#include <optional>

#include "platform/security/running_code.h"

namespace security {

// The first problem found with the code mapped into the process whose
// /proc/PID directory is open at `processDirectory`; `executable` is the
// file it runs.
[[nodiscard]] std::optional<RunningCodeProblem> mappedCodeProblem(int processDirectory,
                                                                  const struct stat& executable);

}  // namespace security
