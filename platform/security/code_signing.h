#pragma once

// Signing an executable, as the signing tool and the tests do (see
// code_signature.h for the format). A file of its own: the helper, which
// only checks signatures, never links it.

#include <optional>
#include <string>

namespace security {

// Signs the executable at `path` in place for `identifier` with the PEM
// certificate and key, replacing any signature it already has. The PEM
// certificates at `chainPath`, when given, travel in the signature so that a
// leaf issued by an intermediate still chains to the root. Returns why it
// failed, if it did.
[[nodiscard]] std::optional<std::string> signCodeFile(const std::string& path, const std::string& identifier,
                                                      const std::string& certificatePath,
                                                      const std::string& keyPath,
                                                      const std::string& chainPath = {});

}  // namespace security
