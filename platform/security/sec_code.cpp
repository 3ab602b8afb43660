#include "platform/security/sec_code.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/posix/pidfd.h"
#include "platform/posix/unique_fd.h"
#include "platform/security/code_signature.h"
#include "platform/security/code_signing_root.h"
#include "platform/security/requirement.h"
#include "platform/security/running_code.h"
#include "platform/security/static_verdicts.h"

struct security::OpaqueSecCode {
  pid_t pid = 0;
  posix::UniqueFd pidfd;
  posix::UniqueFd connection;  // the socket the process came on, when known
};
struct security::OpaqueSecStaticCode {
  posix::UniqueFd file;
};
struct security::OpaqueSecRequirement {
  CompiledRequirement compiled;
  std::string text;  // what it was compiled from: the same text means the same requirement
};

namespace security {

void CFRelease(SecCodeRef object) { delete object; }
void CFRelease(SecStaticCodeRef object) { delete object; }
void CFRelease(SecRequirementRef object) { delete object; }

namespace {

bool chainEndsInPlatformRoot(const CodeSignature& signature) {
  openssl::BioPtr pem(BIO_new_mem_buf(kPlatformCodeSigningRootPem.data(),
                                      static_cast<int>(kPlatformCodeSigningRootPem.size())));
  openssl::X509Ptr root(pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr);
  openssl::X509StorePtr store(X509_STORE_new());
  openssl::X509StoreContextPtr context(X509_STORE_CTX_new());
  if (!root || !store || !context || X509_STORE_add_cert(store.get(), root.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  X509_STORE_set_flags(store.get(), X509_V_FLAG_X509_STRICT);
  if (X509_STORE_CTX_init(context.get(), store.get(), signature.leaf.get(), signature.certificates.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  const bool chained = X509_verify_cert(context.get()) == 1;
  ERR_clear_error();
  if (!chained) return false;
  // The leaf must be an end-entity certificate for code signing, not the root or another CA.
  X509* leaf = signature.leaf.get();
  return X509_check_ca(leaf) == 0 && (X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) != 0;
}

// The leaf's one subject OU; nullopt when it has none or several.
std::optional<std::string> leafOrganizationalUnit(X509* leaf) {
  const X509_NAME* subject = X509_get_subject_name(leaf);
  const int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, index) >= 0) return std::nullopt;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

bool satisfies(const RequirementClause& clause, const CodeSignature& signature) {
  if (std::holds_alternative<AnchorAppleGeneric>(clause)) return chainEndsInPlatformRoot(signature);
  if (const auto* unit = std::get_if<LeafSubjectOrganizationalUnit>(&clause))
    return leafOrganizationalUnit(signature.leaf.get()) == unit->value;
  return signature.identifier == std::get<SigningIdentifier>(clause).value;
}

}  // namespace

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

OSStatus checkStaticValidity(int file, SecRequirementRef requirement, const AbandonCheck& abandoned = nullptr) {
  CodeSignature signature;
  if (const OSStatus status = readCodeSignature(file, signature); status != errSecSuccess) return status;
  // The requirement first: it is cheap, and code that does not meet it is
  // refused without reading all its bytes (which the client chose).
  if (requirement != nullptr) {
    for (const RequirementClause& clause : requirement->compiled.clauses) {
      if (!satisfies(clause, signature)) return errSecCSReqFailed;
    }
  }
  if (codeMatchesSignature(file, signature, abandoned)) return errSecSuccess;
  return abandoned && abandoned() ? errSecCSNoSuchCode : errSecCSSignatureFailed;
}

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

// Whether the peer has hung up (or spoken before it was accepted, which
// ends its connection just the same).
bool connectionIsOver(int socket) {
  pollfd entry{socket, POLLIN | POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) != 0;
}

}  // namespace

OSStatus SecStaticCodeCheckValidity(SecStaticCodeRef staticCode, SecCSFlags flags, SecRequirementRef requirement) {
  if (staticCode == nullptr || !staticCode->file) return errSecCSInvalidObjectRef;
  if (flags != kSecCSDefaultFlags) return errSecParam;
  return checkStaticValidity(staticCode->file.get(), requirement);
}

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
  if (auto problem = runningCodeProblem(process.get(), status)) return failed(errSecCSGuestInvalid, problem->detail);

  const CodeIdentity identity = codeIdentity(status);
  const std::string& requirementText = requirement != nullptr ? requirement->text : std::string();
  std::optional<OSStatus> verdict = staticVerdicts().find(identity, requirementText);
  if (!verdict) {
    const AbandonCheck abandoned = [&code] {
      return !posix::pidfdIsRunning(code->pidfd.get()) ||
             (code->connection && connectionIsOver(code->connection.get()));
    };
    verdict = checkStaticValidity(executable.get(), requirement, abandoned);
    // Kept only if the file is the same after the check as before it.
    struct stat after {};
    timespec now {};
    if (::fstat(executable.get(), &after) == 0 && codeIdentity(after) == identity &&
        ::clock_gettime(CLOCK_REALTIME, &now) == 0)
      staticVerdicts().remember(identity, requirementText, *verdict, now);
  }
  if (*verdict == errSecSuccess) return errSecSuccess;
  return failed(*verdict, staticFailure(*verdict, executableName(process.get())));
}

OSStatus SecCodeCopySigningInformation(SecStaticCodeRef staticCode, SecCSFlags flags,
                                       SigningInformation* information) {
  if (staticCode == nullptr || !staticCode->file) return errSecCSInvalidObjectRef;
  if (information == nullptr || flags != kSecCSDefaultFlags) return errSecParam;
  CodeSignature signature;
  if (const OSStatus status = readCodeSignature(staticCode->file.get(), signature); status != errSecSuccess)
    return status;
  if (!codeMatchesSignature(staticCode->file.get(), signature)) return errSecCSSignatureFailed;
  information->identifier = signature.identifier;
  information->teamIdentifier = leafOrganizationalUnit(signature.leaf.get()).value_or("");
  return errSecSuccess;
}

}  // namespace security
