#pragma once

// The monitor's half of SecCodeCheckValidity: it opens what the checks read
// in the client's /proc directory and the map_files status table, hands them
// to the parser worker, answers the worker's questions, and takes back a
// verdict that it checks before believing it. Root reads no byte of the
// client's here; it opens, stats and counts.

#include <poll.h>

#include <span>
#include <string>
#include <string_view>

#include "platform/security/parser_worker.h"
#include "platform/security/sec_base.h"
#include "platform/security/worker_wire.h"

namespace security {

struct CodeCheckOutcome {
  enum class Kind {
    runningProblem,  // the running process is not the signed program alone: `detail` says why
    staticVerdict,   // the running process passed; `status` is the static check's verdict
    passed,          // the running process passed, and no static check was asked for
    abandoned,       // the client went away (or hung up) before the answer came
    workerFailed,    // the worker died, hung or answered out of form: `detail` says which
  } kind = Kind::workerFailed;
  OSStatus status = errSecSuccess;
  std::string detail;
};

// What a verdict from the worker may be taken to say, for a request that
// did (or did not) ask for the static check: anything a check cannot
// reach, or that the request did not ask for, is a worker out of form.
[[nodiscard]] CodeCheckOutcome judgeCodeVerdict(const worker::CodeVerdict& verdict, bool checkStatic);

// `processDirectory` is the client's /proc/PID, `executable` the file it
// runs (opened through it), `requirement` compiled text.
[[nodiscard]] CodeCheckOutcome requestCodeCheck(const ParserWorker& worker, int processDirectory, int executable,
                                                std::string_view requirement, bool checkStatic,
                                                std::span<const pollfd> abandonWhen);

}  // namespace security
