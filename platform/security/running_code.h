#pragma once

// What makes a running process the signed program and not just a process
// started from its file: the checks the Security stand-in's dynamic validity
// makes on top of the executable's signature. Code can enter a process
// after its signed executable was mapped through a tracer, through the
// dynamic loader's environment, or through a library the user could write;
// each is refused here.
//
// Everything is read relative to the process's /proc directory, opened once
// while the process was known to be the pinned one: such a descriptor keeps
// naming that process, never a later one with the same number.

#include <sys/stat.h>

#include <optional>
#include <string_view>

namespace security {

enum class RunningCodeFault {
  traced,            // a debugger or tracer is attached (TracerPid is not 0)
  loaderVariable,    // the environment sets a variable the dynamic loader acts on
  untrustedMapping,  // executable code mapped from a file the user could have written
  unreadable,        // what the process runs could not be read, so cannot be vouched for
};

// The first fault found in the process whose /proc/PID directory is open at
// `processDirectory`; `executable` is its signed executable (fstat of the
// file it runs), the one file its code may come from whoever owns it.
[[nodiscard]] std::optional<RunningCodeFault> runningCodeFault(int processDirectory, const struct stat& executable);

// Whether an environment entry ("NAME=value") is one the dynamic loader reads.
[[nodiscard]] bool isLoaderVariable(std::string_view entry);

// A file whose code may run in a client: root's, and writable by root alone.
[[nodiscard]] bool isTrustedCodeFile(const struct stat& file);

}  // namespace security
