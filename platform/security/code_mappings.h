#pragma once

// The code mapped into a running process, as /proc/PID/maps lists it. Each
// executable mapping of a file must be of the process's signed executable or
// of a file that only root can write, and must still hold that file's bytes:
// a page of code written since it was mapped (a tracer's breakpoint or patch,
// or the process's own doing) is the process's private copy, anonymous
// memory in a mapping of a file, as /proc/PID/pagemap shows each page.

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/security/running_code.h"
#include "platform/security/worker_wire.h"

namespace security {

// What the files mapped into the process are, as the monitor found them.
// Through map_files/, which opens what is mapped whatever its path names by
// now. Opening those takes CAP_CHECKPOINT_RESTORE (or CAP_SYS_ADMIN) in the
// initial user namespace, which a container may not give the checker; then
// through the path the mapping shows, when what is there has the mapped
// device and inode: while the mapping holds the file, no other file on that
// device has its number.
struct MappedFileSource {
  // The files of these mappings through map_files, all in one question: one
  // entry for each, in order (nullopt when there is no answer).
  std::function<std::optional<std::vector<worker::MappedFile>>(std::span<const worker::MappedRange> ranges)>
      statMappings;
  // The file at `path` now, opened without following a link; asked only when map_files is closed.
  std::function<worker::PathStatus(const std::string& path)> statPath;
};

// The first problem found with the code mapped into the process whose files
// are `files`; `executable` is the file it runs.
[[nodiscard]] std::optional<RunningCodeProblem> mappedCodeProblem(const ProcessFiles& files,
                                                                  const struct stat& executable,
                                                                  const MappedFileSource& mapped);

}  // namespace security
