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
// Everything is read from files of the process's /proc directory that the
// root monitor opened, once, while the process was known to be the pinned
// one, and handed to the unprivileged worker that runs these checks: such
// descriptors keep naming that process, never a later one with the same
// number, and reading them takes no right of root's.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace security {

struct MappedFileSource;

// The files of the process's /proc directory that the checks read, open for reading.
struct ProcessFiles {
  // The owner the kernel shows for the files of the process's /proc
  // directory: its user's while it is dumpable, root's once not. (Read by
  // the monitor: a /proc hidden from the worker's uid cannot be stat'ed by it.)
  uid_t statusOwner = 0;
  int status = -1;
  int environment = -1;
  int maps = -1;
  int pageMap = -1;
};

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

// The first problem found with the process whose files are `files`;
// `executable` is its signed executable (fstat of the file it runs), the one
// file its code may come from whoever owns it; `mapped` says what the files
// of its other code are.
[[nodiscard]] std::optional<RunningCodeProblem> runningCodeProblem(const ProcessFiles& files,
                                                                   const struct stat& executable,
                                                                   const MappedFileSource& mapped);

// Whether an environment entry ("NAME=value") is one the dynamic loader reads.
[[nodiscard]] bool isLoaderVariable(std::string_view entry);

// A file whose code may run in a client: root's, and writable by root alone.
[[nodiscard]] bool isTrustedCodeFile(const struct stat& file);

}  // namespace security
