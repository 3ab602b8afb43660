// Signatures made with the build tree's development certificates, checked
// through the Security stand-in. Runs in a private root (needs root), so the
// scratch files in /tmp are its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/posix/pidfd.h"
#include "platform/security/code_signature.h"
#include "platform/security/sec_code.h"
#include "tests/support/file_tree.h"

extern char** environ;

namespace security {
namespace {

namespace fs = std::filesystem;

const std::string kSigningDirectory = MOSSGATE_SIGNING_DIR;
const std::string kClientRequirement = std::string("anchor apple generic and certificate leaf[subject.OU] = \"") +
                                       MOSSGATE_TEAM_ID + "\" and identifier \"app.Mossgate\"";

enum class Signer { none, team, otherTeam, adHoc };

void sign(const fs::path& file, Signer signer, const std::string& identifier) {
  const char* name = signer == Signer::team ? "team" : signer == Signer::otherTeam ? "other-team" : "adhoc";
  const auto problem = signCodeFile(file, identifier, kSigningDirectory + "/" + name + ".pem",
                                    kSigningDirectory + "/" + name + ".key");
  ASSERT_FALSE(problem.has_value()) << *problem;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void overwrite(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A copy of /bin/sleep: a real executable that can be started and checked while it runs.
fs::path copyOfSleep(const fs::path& directory, const std::string& name) {
  const fs::path copy = directory / name;
  fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

OSStatus checkFile(const fs::path& file, const std::optional<std::string>& requirementText) {
  SecStaticCodeRef opened = nullptr;
  if (const OSStatus status = SecStaticCodeCreateWithPath(file, kSecCSDefaultFlags, &opened); status != errSecSuccess)
    return status;
  const CFRef<OpaqueSecStaticCode> code(opened);
  CFRef<OpaqueSecRequirement> requirement;
  if (requirementText) {
    SecRequirementRef compiled = nullptr;
    EXPECT_EQ(SecRequirementCreateWithString(*requirementText, kSecCSDefaultFlags, &compiled), errSecSuccess);
    requirement.reset(compiled);
  }
  return SecStaticCodeCheckValidity(code.get(), kSecCSDefaultFlags, requirement.get());
}

// A child process running `executable` ("sleep 30"), killed and reaped at the end of the scope.
class RunningChild {
 public:
  explicit RunningChild(const fs::path& executable) {
    const std::string path = executable;
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
    pidfd_ = posix::pidfdOpen(pid_);
  }
  ~RunningChild() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    (void)::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] audit_token_t auditToken() const { return {pid_, pidfd_.get()}; }

 private:
  pid_t pid_ = 0;
  posix::UniqueFd pidfd_;
};

OSStatus checkGuest(const SecGuestAttributes& attributes) {
  SecCodeRef guest = nullptr;
  if (const OSStatus status = SecCodeCopyGuestWithAttributes(nullptr, &attributes, kSecCSDefaultFlags, &guest);
      status != errSecSuccess)
    return status;
  const CFRef<OpaqueSecCode> code(guest);
  SecStaticCodeRef onDisk = nullptr;
  if (const OSStatus status = SecCodeCopyStaticCode(code.get(), kSecCSDefaultFlags, &onDisk); status != errSecSuccess)
    return status;
  const CFRef<OpaqueSecStaticCode> staticCode(onDisk);
  SecRequirementRef compiled = nullptr;
  EXPECT_EQ(SecRequirementCreateWithString(kClientRequirement, kSecCSDefaultFlags, &compiled), errSecSuccess);
  const CFRef<OpaqueSecRequirement> requirement(compiled);
  return SecStaticCodeCheckValidity(staticCode.get(), kSecCSDefaultFlags, requirement.get());
}

class CodeSignatureTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch_{"/tmp/code-signature-test"};
};

// Catches a check that lets through any signer, identifier or altered byte that the client requirement excludes.
TEST_F(CodeSignatureTest, ClientRequirementAcceptsOnlyTheTeamsApp) {
  enum class Damage { none, codeByte, signatureByte, trailerLength, cutOff, signedTwice };
  const struct {
    const char* name;
    Signer signer;
    const char* identifier;
    Damage damage;
    OSStatus expected;
  } cases[] = {
      {"the team's app", Signer::team, "app.Mossgate", Damage::none, errSecSuccess},
      {"unsigned", Signer::none, "", Damage::none, errSecCSUnsigned},
      {"ad hoc", Signer::adHoc, "app.Mossgate", Damage::none, errSecCSReqFailed},
      {"another team", Signer::otherTeam, "app.Mossgate", Damage::none, errSecCSReqFailed},
      {"the team's widget", Signer::team, "app.Mossgate.MossgateWidget", Damage::none, errSecCSReqFailed},
      {"a prefix of the identifier", Signer::team, "app.Mossgat", Damage::none, errSecCSReqFailed},
      {"one code byte changed", Signer::team, "app.Mossgate", Damage::codeByte, errSecCSSignatureFailed},
      // Refused for its signer before its bytes are read.
      {"another team's, one code byte changed", Signer::otherTeam, "app.Mossgate", Damage::codeByte,
       errSecCSReqFailed},
      {"one signature byte changed", Signer::team, "app.Mossgate", Damage::signatureByte, errSecCSSignatureFailed},
      {"a trailer length past the start", Signer::team, "app.Mossgate", Damage::trailerLength,
       errSecCSSignatureFailed},
      {"the last byte cut off", Signer::team, "app.Mossgate", Damage::cutOff, errSecCSUnsigned},
      {"another team's signature replaced", Signer::team, "app.Mossgate", Damage::signedTwice, errSecSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = copyOfSleep(scratch_.path(), "subject");
    if (c.damage == Damage::signedTwice) sign(file, Signer::otherTeam, c.identifier);
    if (c.signer != Signer::none) sign(file, c.signer, c.identifier);
    std::string bytes = contents(file);
    const size_t trailer = 4 + kCodeSignatureMagic.size();
    switch (c.damage) {
      case Damage::codeByte:
        bytes[bytes.size() / 3] ^= 0x01;
        break;
      case Damage::signatureByte:
        bytes[bytes.size() - trailer - 40] ^= 0x01;
        break;
      case Damage::trailerLength:
        bytes[bytes.size() - trailer] = 0x7f;  // claims more bytes than the file holds
        break;
      case Damage::cutOff:
        bytes.pop_back();
        break;
      case Damage::none:
      case Damage::signedTwice:
        break;
    }
    overwrite(file, bytes);
    EXPECT_EQ(checkFile(file, kClientRequirement), c.expected);
  }
}

// Catches integrity being confused with trust: without a requirement an intact ad-hoc signature is valid.
TEST_F(CodeSignatureTest, IntactSignatureIsValidWithoutRequirement) {
  const fs::path file = copyOfSleep(scratch_.path(), "adhoc");
  sign(file, Signer::adHoc, "app.Mossgate");
  EXPECT_EQ(checkFile(file, std::nullopt), errSecSuccess);
}

// Catches a signature that breaks the executable it is appended to.
TEST_F(CodeSignatureTest, SignedExecutableStillRuns) {
  const fs::path file = copyOfSleep(scratch_.path(), "runs");
  sign(file, Signer::team, "app.Mossgate");
  const std::string command = file.string() + " 0";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Catches a lookup that reaches the Security calls for a process identifier that can name no process.
TEST_F(CodeSignatureTest, NonPositiveProcessIdentifiersHaveNoCode) {
  for (std::int32_t pid : {0, -1, -4242}) {
    SCOPED_TRACE(pid);
    const SecGuestAttributes attributes = {{std::string(kSecGuestAttributePid), pid}};
    SecCodeRef guest = nullptr;
    EXPECT_EQ(SecCodeCopyGuestWithAttributes(nullptr, &attributes, kSecCSDefaultFlags, &guest), errSecCSNoSuchCode);
    EXPECT_EQ(guest, nullptr);
  }
}

// Catches a check that reads the file now at the path instead of the one the process runs, both ways round.
TEST_F(CodeSignatureTest, RunningCodeIsJudgedByWhatItRunsNotByItsPath) {
  const fs::path signedCopy = copyOfSleep(scratch_.path(), "signed");
  sign(signedCopy, Signer::team, "app.Mossgate");
  const fs::path unsignedCopy = copyOfSleep(scratch_.path(), "unsigned");
  const fs::path spare = copyOfSleep(scratch_.path(), "spare");
  sign(spare, Signer::team, "app.Mossgate");

  RunningChild signedChild(signedCopy);
  RunningChild unsignedChild(unsignedCopy);
  // Swap the files on disk: the signed path now holds unsigned code and the other way round.
  fs::rename(unsignedCopy, signedCopy.string() + ".old");
  fs::rename(copyOfSleep(scratch_.path(), "plain"), signedCopy);
  fs::rename(spare, unsignedCopy);

  EXPECT_EQ(checkGuest({{std::string(kSecGuestAttributeAudit), signedChild.auditToken()}}), errSecSuccess);
  EXPECT_EQ(checkGuest({{std::string(kSecGuestAttributeAudit), unsignedChild.auditToken()}}), errSecCSUnsigned);
  EXPECT_EQ(checkGuest({{std::string(kSecGuestAttributePid), std::int32_t{signedChild.pid()}}}), errSecSuccess);
}

// Catches a check that follows a process number to whatever holds it now, once the pinned process has gone.
TEST_F(CodeSignatureTest, PinnedProcessThatExitedHasNoCode) {
  const fs::path file = copyOfSleep(scratch_.path(), "exits");
  sign(file, Signer::team, "app.Mossgate");
  RunningChild child(file);
  const audit_token_t token = child.auditToken();
  SecCodeRef guest = nullptr;
  const SecGuestAttributes attributes = {{std::string(kSecGuestAttributeAudit), token}};
  ASSERT_EQ(SecCodeCopyGuestWithAttributes(nullptr, &attributes, kSecCSDefaultFlags, &guest), errSecSuccess);
  const CFRef<OpaqueSecCode> code(guest);
  child.stop();
  SecStaticCodeRef onDisk = nullptr;
  EXPECT_EQ(SecCodeCopyStaticCode(code.get(), kSecCSDefaultFlags, &onDisk), errSecCSNoSuchCode);
  EXPECT_EQ(onDisk, nullptr);
}

// Catches an audit token whose pidfd and number disagree being taken at its number's word.
TEST_F(CodeSignatureTest, AuditTokenMustAgreeWithItsProcess) {
  const fs::path file = copyOfSleep(scratch_.path(), "agree");
  sign(file, Signer::team, "app.Mossgate");
  RunningChild first(file);
  RunningChild second(file);
  const audit_token_t mixed{first.pid(), second.auditToken().pidfd};
  EXPECT_EQ(checkGuest({{std::string(kSecGuestAttributeAudit), mixed}}), errSecCSNoSuchCode);
  EXPECT_EQ(checkGuest({{std::string(kSecGuestAttributeAudit), first.auditToken()},
                        {std::string(kSecGuestAttributePid), std::int32_t{second.pid()}}}),
            errSecCSNoSuchCode);
}

}  // namespace
}  // namespace security
