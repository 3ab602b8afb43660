#pragma once

// The static check of an executable's signature: the CMS verifies, the
// chain ends in the platform's code-signing root, the requirement holds,
// and the code bytes hash to what was signed. It parses the file's bytes
// with OpenSSL, so root never runs it: the parser worker does, and the
// tools that check their own files.

#include "platform/security/code_signature.h"
#include "platform/security/requirement.h"
#include "platform/security/sec_base.h"

namespace security {

// Readies OpenSSL and the built-in root, so that no later check opens a
// file or loads anything (the worker calls it before it is sandboxed).
// False when the root cannot be loaded.
[[nodiscard]] bool prepareStaticChecks();

// The verdict on the file open at `file` under `requirement` (none: any
// intact signature).
[[nodiscard]] OSStatus checkStaticValidity(int file, const CompiledRequirement* requirement,
                                           const AbandonCheck& abandoned = nullptr);

}  // namespace security
