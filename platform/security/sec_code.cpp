#include "platform/security/sec_code.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/pidfd.h"
#include "platform/posix/unique_fd.h"
#include "platform/security/code_check_request.h"
#include "platform/security/sec_objects.h"
#include "platform/security/static_verdicts.h"

namespace security {

void CFRelease(SecCodeRef object) { delete object; }
void CFRelease(SecStaticCodeRef object) { delete object; }
void CFRelease(SecRequirementRef object) { delete object; }

OSStatus SecCodeCopyGuestWithAttributes(SecCodeRef host, const SecGuestAttributes* attributes, SecCSFlags flags,
                                        SecCodeRef* guest) {
  if (guest == nullptr) return errSecParam;
  *guest = nullptr;
  if (host != nullptr) return errSecCSUnimplemented;
  if (attributes == nullptr || flags != kSecCSDefaultFlags) return errSecParam;

  std::optional<pid_t> pid;
  if (const auto entry = attributes->find(kSecGuestAttributePid); entry != attributes->end()) {
    const auto* number = std::get_if<std::int32_t>(&entry->second);
    if (number == nullptr) return errSecParam;
    pid = *number;
  }
  const audit_token_t* token = nullptr;
  if (const auto entry = attributes->find(kSecGuestAttributeAudit); entry != attributes->end()) {
    token = std::get_if<audit_token_t>(&entry->second);
    if (token == nullptr) return errSecParam;
  }
  if (!pid && token == nullptr) return errSecParam;
  if (pid && *pid <= 0) return errSecCSNoSuchCode;

  auto code = std::make_unique<OpaqueSecCode>();
  if (token != nullptr) {
    if (token->pid <= 0 || (pid && *pid != token->pid)) return errSecCSNoSuchCode;
    code->pidfd.reset(::fcntl(token->pidfd, F_DUPFD_CLOEXEC, 0));
    if (!code->pidfd || posix::pidfdProcessIdentifier(code->pidfd.get()) != token->pid) return errSecCSNoSuchCode;
    code->pid = token->pid;
    if (token->connection >= 0) {
      code->connection.reset(::fcntl(token->connection, F_DUPFD_CLOEXEC, 0));
      if (!code->connection) return errSecCSNoSuchCode;
    }
    if (token->workerSocket >= 0 && token->workerPidfd >= 0) {
      code->worker = ParserWorker::borrow(token->workerSocket, token->workerPidfd);
      if (!code->worker) return errSecCSNoSuchCode;
    }
  } else {
    // By number alone the caller accepts that the number may already name
    // another process; from here on the pidfd at least keeps it to one.
    code->pidfd = posix::pidfdOpen(*pid);
    if (!code->pidfd) return errSecCSNoSuchCode;
    code->pid = *pid;
  }
  *guest = code.release();
  return errSecSuccess;
}

OSStatus SecCodeCopyStaticCode(SecCodeRef code, SecCSFlags flags, SecStaticCodeRef* staticCode) {
  if (staticCode == nullptr) return errSecParam;
  *staticCode = nullptr;
  if (code == nullptr || !code->pidfd) return errSecCSInvalidObjectRef;
  if (flags != kSecCSDefaultFlags) return errSecParam;
  auto opened = std::make_unique<OpaqueSecStaticCode>();
  opened->file.reset(::open(("/proc/" + std::to_string(code->pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened->file) return errSecCSNoSuchCode;
  // Opened by number; only if the pinned process outlived the open was that number still it.
  if (!posix::pidfdIsRunning(code->pidfd.get())) return errSecCSNoSuchCode;
  *staticCode = opened.release();
  return errSecSuccess;
}

OSStatus SecStaticCodeCreateWithPath(const std::string& path, SecCSFlags flags, SecStaticCodeRef* staticCode) {
  if (staticCode == nullptr) return errSecParam;
  *staticCode = nullptr;
  if (flags != kSecCSDefaultFlags) return errSecParam;
  auto opened = std::make_unique<OpaqueSecStaticCode>();
  opened->file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened->file) return errSecCSStaticCodeNotFound;
  *staticCode = opened.release();
  return errSecSuccess;
}

OSStatus SecRequirementCreateWithString(std::string_view text, SecCSFlags flags, SecRequirementRef* requirement) {
  if (requirement == nullptr) return errSecParam;
  *requirement = nullptr;
  if (flags != kSecCSDefaultFlags) return errSecParam;
  auto compiled = compileRequirement(text);
  if (!compiled) return errSecCSReqInvalid;
  *requirement = new OpaqueSecRequirement{std::move(*compiled), std::string(text)};
  return errSecSuccess;
}

namespace {

// The path of the executable the process runs, as /proc names it, for messages.
std::string executableName(int processDirectory) {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlinkat(processDirectory, "exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "(unnamed)";
  return std::string(path.data(), static_cast<size_t>(length));
}

std::string staticFailure(OSStatus status, const std::string& executable) {
  switch (status) {
    case errSecCSUnsigned:
      return "its executable " + executable + " is not signed";
    case errSecCSSignatureFailed:
      return "the signature of its executable " + executable + " is not valid for its bytes";
    case errSecCSReqFailed:
      return "its executable " + executable + " is not signed as the requirement asks";
    case errSecCSNoSuchCode:
      return "it went away during the check";
    default:
      return "its executable " + executable + " failed the check (status " + std::to_string(status) + ")";
  }
}

}  // namespace

OSStatus SecCodeCheckValidity(SecCodeRef code, SecCSFlags flags, SecRequirementRef requirement,
                              std::uint64_t maximumSize) {
  return SecCodeCheckValidityWithErrors(code, flags, requirement, nullptr, maximumSize);
}

OSStatus SecCodeCheckValidityWithErrors(SecCodeRef code, SecCSFlags flags, SecRequirementRef requirement,
                                        std::string* errors, std::uint64_t maximumSize) {
  if (code == nullptr || !code->pidfd) return errSecCSInvalidObjectRef;
  if (flags != kSecCSDefaultFlags) return errSecParam;
  const auto failed = [errors](OSStatus status, std::string why) {
    if (errors != nullptr) *errors = std::move(why);
    return status;
  };
  // Opened by number; only if the pinned process outlived the open is the
  // directory its own, and then it stays so.
  const posix::UniqueFd process(
      ::open(("/proc/" + std::to_string(code->pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!process || !posix::pidfdIsRunning(code->pidfd.get())) return failed(errSecCSNoSuchCode, "it has exited");
  const posix::UniqueFd executable(::openat(process.get(), "exe", O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!executable || ::fstat(executable.get(), &status) != 0)
    return failed(errSecCSNoSuchCode, "its executable could not be opened");
  if (!S_ISREG(status.st_mode)) return failed(errSecCSStaticCodeNotFound, "its executable is not a regular file");
  if (static_cast<std::uint64_t>(status.st_size) > maximumSize)
    return failed(errSecCSTooBig, "its executable " + executableName(process.get()) + " is " +
                                      std::to_string(status.st_size) + " bytes, more than the " +
                                      std::to_string(maximumSize) + " that are read");

  const CodeIdentity identity = codeIdentity(status);
  const std::string& requirementText = requirement != nullptr ? requirement->text : std::string();
  std::optional<OSStatus> verdict = staticVerdicts().find(identity, requirementText);

  std::optional<ParserWorker> ownWorker;
  if (!code->worker) ownWorker = ParserWorker::start();
  const ParserWorker* worker = code->worker ? &*code->worker : ownWorker ? &*ownWorker : nullptr;
  if (worker == nullptr)
    return failed(errSecCSInternalError, "its check could not be made: no checking process started");
  // The answer is no longer wanted once the process exits or hangs up (or
  // speaks before it was accepted, which ends its connection just the same).
  std::vector<pollfd> abandonWhen = {{code->pidfd.get(), POLLIN, 0}};
  if (code->connection) abandonWhen.push_back({code->connection.get(), POLLIN | POLLRDHUP, 0});
  const CodeCheckOutcome outcome =
      requestCodeCheck(*worker, process.get(), executable.get(), requirementText, !verdict, abandonWhen);
  switch (outcome.kind) {
    case CodeCheckOutcome::Kind::runningProblem:
      return failed(errSecCSGuestInvalid, outcome.detail);
    case CodeCheckOutcome::Kind::abandoned:
      return failed(errSecCSNoSuchCode, staticFailure(errSecCSNoSuchCode, {}));
    case CodeCheckOutcome::Kind::workerFailed:
      return failed(errSecCSInternalError, "its check could not be made: the checking process " + outcome.detail);
    case CodeCheckOutcome::Kind::passed:
      break;
    case CodeCheckOutcome::Kind::staticVerdict: {
      verdict = outcome.status;
      // Kept only if the file is the same after the check as before it.
      struct stat after {};
      timespec now {};
      if (::fstat(executable.get(), &after) == 0 && codeIdentity(after) == identity &&
          ::clock_gettime(CLOCK_REALTIME, &now) == 0)
        staticVerdicts().remember(identity, requirementText, *verdict, now);
      break;
    }
  }
  if (!verdict) return failed(errSecCSInternalError, "its check could not be made");
  if (*verdict == errSecSuccess) return errSecSuccess;
  return failed(*verdict, staticFailure(*verdict, executableName(process.get())));
}

}  // namespace security
