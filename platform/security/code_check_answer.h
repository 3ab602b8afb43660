#pragma once

// The parser worker's half of SecCodeCheckValidity (code_check_request.h is
// the monitor's): with the descriptors the monitor opened, it judges the
// running process and then, if asked, its executable's signature.

#include <span>
#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/security/worker_wire.h"

namespace security {

struct MappedFileSource;

// The verdict on one checkCode request (its first word already read).
// `mapped` puts the questions about mapped files to the monitor.
[[nodiscard]] worker::CodeVerdict answerCodeCheck(
    const worker::CodeCheckRequest& request, std::span<const posix::UniqueFd, worker::kCheckDescriptors> files,
    const MappedFileSource& mapped);

}  // namespace security
