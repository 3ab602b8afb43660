#pragma once

// What makes a running process the signed program and not just a process
// started from its file: the checks the Security stand-in's dynamic validity
// makes on top of the executable's signature. Code can enter a process
// after its signed executable was mapped through a tracer (attached now, or
// at its start and gone by the check, leaving its changes behind), through
// the dynamic loader's environment, or through a library the user could
// write; each is refused here. And a process its user can still attach to
// could be changed right after the check: it is refused too.
//
// Everything is read relative to the process's /proc directory, opened once
// while the process was known to be the pinned one: such a descriptor keeps
// naming that process, never a later one with the same number.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace security {

enum class RunningCodeFault {
  traced,            // a debugger or tracer is attached (TracerPid is not 0)
  dumpable,          // its own user can still attach to it and change its code
  loaderVariable,    // the environment sets a variable the dynamic loader acts on
  untrustedMapping,  // executable code mapped from a file the user could have written
  modifiedCode,      // code mapped from a file was written in memory after it was mapped
  unreadable,        // what the process runs could not be read, so cannot be vouched for
};

struct RunningCodeProblem {
  RunningCodeFault fault;
  std::string detail;  // what was found, in words for the log: the variable, the file, why it could not be read
};

// The first problem found with the process whose /proc/PID directory is
// open at `processDirectory`; `executable` is its signed executable (fstat of
// the file it runs), the one file its code may come from whoever owns it.
[[nodiscard]] std::optional<RunningCodeProblem> runningCodeProblem(int processDirectory,
                                                                   const struct stat& executable);

// Whether an environment entry ("NAME=value") is one the dynamic loader reads.
[[nodiscard]] bool isLoaderVariable(std::string_view entry);

// A file whose code may run in a client: root's, and writable by root alone.
[[nodiscard]] bool isTrustedCodeFile(const struct stat& file);

}  // namespace security
