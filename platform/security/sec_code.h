#pragma once

// Stand-in for the Security framework's code-signing services: find the code
// of a running process, the executable it runs, compile a requirement and
// check a signature against it.
//
// A process identifier alone names a process only until it exits and the
// number is reused. So a SecCode holds a pidfd: given kSecGuestAttributeAudit
// (an audit token carrying the pidfd that the connection pinned when it
// arrived) the guest is that very process, and SecCodeCopyStaticCode opens
// its executable and then checks that the pinned process is still alive, so
// the file it opened belongs to it.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/security/sec_base.h"

namespace security {

// The stand-in of an audit token: the process identifier and a pidfd for it,
// and the socket of the connection it came with, if any. Both descriptors
// are borrowed; the connection that took them keeps them open.
struct audit_token_t {
  pid_t pid = 0;
  int pidfd = -1;
  int connection = -1;  // a check made for a peer that has hung up is abandoned
  // The connection's parser worker (parser_worker.h), its socket and pidfd,
  // when it has one: the checks of the process run there.
  int workerSocket = -1;
  int workerPidfd = -1;
};

inline constexpr std::string_view kSecGuestAttributePid = "pid";
inline constexpr std::string_view kSecGuestAttributeAudit = "audit";

using SecGuestAttributeValue = std::variant<std::int32_t, audit_token_t>;
using SecGuestAttributes = std::map<std::string, SecGuestAttributeValue, std::less<>>;

// The running process named by the attributes (kSecGuestAttributeAudit, or
// kSecGuestAttributePid, or both when they agree). `host` must be null.
[[nodiscard]] OSStatus SecCodeCopyGuestWithAttributes(SecCodeRef host, const SecGuestAttributes* attributes,
                                                      SecCSFlags flags, SecCodeRef* guest);

// The executable that the process runs, opened through /proc/PID/exe: the
// file as it was mapped, whatever has since been put at its path.
[[nodiscard]] OSStatus SecCodeCopyStaticCode(SecCodeRef code, SecCSFlags flags, SecStaticCodeRef* staticCode);

// The executable at a path (used by tools and tests).
[[nodiscard]] OSStatus SecStaticCodeCreateWithPath(const std::string& path, SecCSFlags flags,
                                                   SecStaticCodeRef* staticCode);

// Compiles requirement text (platform/security/requirement.h); errSecCSReqInvalid when it is not valid.
[[nodiscard]] OSStatus SecRequirementCreateWithString(std::string_view text, SecCSFlags flags,
                                                      SecRequirementRef* requirement);

// The signature verifies, the code bytes match it, and it meets the
// requirement (if one is given). "anchor apple generic" holds when the
// signer's chain ends in the platform's code-signing root built into this
// layer and the leaf is a code-signing certificate.
[[nodiscard]] OSStatus SecStaticCodeCheckValidity(SecStaticCodeRef staticCode, SecCSFlags flags,
                                                  SecRequirementRef requirement);

// The largest executable SecCodeCheckValidity reads by default.
inline constexpr std::uint64_t kSecCodeDefaultMaximumSize = 64ULL * 1024 * 1024;

// The running process is the signed program, not just started from its file:
// - its executable is at most `maximumSize` bytes (errSecCSTooBig, before
//   anything is read: the bytes are the client's choice, the hashing is ours);
// - nothing has entered the process around the signature, and nothing can
//   once it is checked (errSecCSGuestInvalid): no tracer, not dumpable, no
//   dynamic loader variable, no executable mapping of a file that is neither
//   the executable nor root's alone, no mapped code changed in memory
//   (running_code.h);
// - the executable passes SecStaticCodeCheckValidity. That verdict is kept
//   for the executable's identity (static_verdicts.h): an unchanged file is
//   not read again; everything about the process is checked every time.
// The hashing is abandoned (errSecCSNoSuchCode) as soon as the process exits
// or hangs up the connection its audit token came with.
//
// Root only opens and stats here: whatever the process or its file says is
// read by an unprivileged parser worker (parser_worker.h), the connection's
// or one started for this check, and its verdict is checked again before it
// counts. A worker that fails makes the check fail (errSecCSInternalError).
[[nodiscard]] OSStatus SecCodeCheckValidity(SecCodeRef code, SecCSFlags flags, SecRequirementRef requirement,
                                            std::uint64_t maximumSize = kSecCodeDefaultMaximumSize);

// The same; when it fails, `errors` (if given) says why in words for a log:
// what was found in the process, or which file failed which check (the
// description of the CFError that the platform hands back).
[[nodiscard]] OSStatus SecCodeCheckValidityWithErrors(SecCodeRef code, SecCSFlags flags,
                                                      SecRequirementRef requirement, std::string* errors,
                                                      std::uint64_t maximumSize = kSecCodeDefaultMaximumSize);

// What a valid signature says (for the signing tool's display).
struct SigningInformation {
  std::string identifier;
  std::string teamIdentifier;  // the leaf's subject OU, empty when it has none
};
[[nodiscard]] OSStatus SecCodeCopySigningInformation(SecStaticCodeRef staticCode, SecCSFlags flags,
                                                     SigningInformation* information);

}  // namespace security
