#pragma once

// The parser worker's half of SecCodeCheckValidity (code_check_request.h is
// the monitor's): with the descriptors the monitor opened, it judges the
// running process and then, if asked, its executable's signature.

#include <functional>
#include <span>
#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/security/worker_wire.h"

namespace security {

// The verdict on one checkCode request (its first word already read).
// `ask` puts a statPath question to the monitor and waits for its answer.
[[nodiscard]] worker::CodeVerdict answerCodeCheck(
    const worker::CodeCheckRequest& request, std::span<const posix::UniqueFd, worker::kCheckDescriptors> files,
    const std::function<worker::PathStatus(const std::string& path)>& ask);

}  // namespace security
