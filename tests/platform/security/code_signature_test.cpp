// Signatures made with the build tree's development certificates, checked
// through the Security stand-in. Runs in a private root (needs root), so the
// scratch files in /tmp are its own.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/pidfd.h"
#include "platform/security/code_signature.h"
#include "platform/security/code_signing.h"
#include "platform/security/sec_code.h"
#include "platform/security/static_verdicts.h"
#include "tests/support/file_tree.h"
#include "tools/hostile-client/hostile_client.h"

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

constexpr uid_t kAnotherUser = 4201;

// A child process running `executable` ("sleep 30"), killed and reaped at the end of the scope.
class RunningChild {
 public:
  enum class Start { plainly, traced, asAnotherUser };
  // `extraVariable`, "NAME=value", is added to its environment; `traced`
  // starts it stopped under this process as its tracer; `asAnotherUser` as
  // a user other than root, who may attach to it (the program does not turn
  // its dumpable flag off).
  explicit RunningChild(const fs::path& executable, const std::string& extraVariable = {},
                        Start start = Start::plainly) {
    const std::string path = executable;
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    if (!extraVariable.empty()) environment.push_back(const_cast<char*>(extraVariable.c_str()));
    environment.push_back(nullptr);
    if (start == Start::traced) {
      pid_ = ::fork();
      if (pid_ == 0) {
        (void)::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(path.c_str(), argv, environment.data());
        ::_exit(127);
      }
      int status = 0;
      EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);  // stopped at its exec
    } else {
      if (start == Start::asAnotherUser) {
        pid_ = ::fork();
        if (pid_ == 0) {
          if (::setgroups(0, nullptr) == 0 && ::setresgid(kAnotherUser, kAnotherUser, kAnotherUser) == 0 &&
              ::setresuid(kAnotherUser, kAnotherUser, kAnotherUser) == 0)
            ::execve(path.c_str(), argv, environment.data());
          ::_exit(127);
        }
      } else {
        EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environment.data()), 0);
      }
      // The exec is under way once the process runs the file (a forked
      // child runs this test at first); the new program's environment is in
      // place a moment later.
      for (int i = 0; i < 500 && (!runs(path) || environmentIsEmpty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
  [[nodiscard]] bool runs(const std::string& path) const {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == path;
  }
  [[nodiscard]] bool environmentIsEmpty() const {
    std::ifstream environment("/proc/" + std::to_string(pid_) + "/environ");
    return environment.peek() == std::ifstream::traits_type::eof();
  }

  pid_t pid_ = 0;
  posix::UniqueFd pidfd_;
};

// Runs `check` on the guest that `attributes` name, with the client
// requirement; why there is no guest, if there is none.
OSStatus checkGuestWith(const SecGuestAttributes& attributes,
                        const std::function<OSStatus(SecCodeRef, SecRequirementRef)>& check) {
  SecCodeRef guest = nullptr;
  if (const OSStatus status = SecCodeCopyGuestWithAttributes(nullptr, &attributes, kSecCSDefaultFlags, &guest);
      status != errSecSuccess)
    return status;
  const CFRef<OpaqueSecCode> code(guest);
  SecRequirementRef compiled = nullptr;
  EXPECT_EQ(SecRequirementCreateWithString(kClientRequirement, kSecCSDefaultFlags, &compiled), errSecSuccess);
  const CFRef<OpaqueSecRequirement> requirement(compiled);
  return check(code.get(), requirement.get());
}

// The executable the guest runs, checked on its own.
OSStatus checkGuest(const SecGuestAttributes& attributes) {
  return checkGuestWith(attributes, [](SecCodeRef code, SecRequirementRef requirement) {
    SecStaticCodeRef onDisk = nullptr;
    if (const OSStatus status = SecCodeCopyStaticCode(code, kSecCSDefaultFlags, &onDisk); status != errSecSuccess)
      return status;
    const CFRef<OpaqueSecStaticCode> staticCode(onDisk);
    return SecStaticCodeCheckValidity(staticCode.get(), kSecCSDefaultFlags, requirement);
  });
}

class CodeSignatureTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch_{"/tmp/code-signature-test"};
};

// Catches a check that lets through any signer, identifier or altered byte that the client requirement excludes.
TEST_F(CodeSignatureTest, ClientRequirementAcceptsOnlyTheTeamsApp) {
  enum class Damage { none, codeByte, signatureByte, trailerLength, cutOff, signedTwice, byteBeforeSignature };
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
      // Longer than it was signed: refused before its bytes are read.
      {"a byte put before the signature", Signer::team, "app.Mossgate", Damage::byteBeforeSignature,
       errSecCSSignatureFailed},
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
      case Damage::byteBeforeSignature:  // below, once the bytes are back in the file
      case Damage::none:
      case Damage::signedTwice:
        break;
    }
    overwrite(file, bytes);
    if (c.damage == Damage::byteBeforeSignature) {
      ASSERT_TRUE(hostile::padBeforeSignature(file, 1).ok());
    }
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

// The running child, checked as the helper checks a client.
OSStatus checkRunning(const RunningChild& child, std::uint64_t maximumSize = kSecCodeDefaultMaximumSize) {
  return checkGuestWith({{std::string(kSecGuestAttributeAudit), child.auditToken()}},
                        [maximumSize](SecCodeRef code, SecRequirementRef requirement) {
                          return SecCodeCheckValidity(code, kSecCSDefaultFlags, requirement, maximumSize);
                        });
}

// Catches a dynamic check that vouches for the file and not the process: a
// signed program is refused when the loader was told to add code to it, when
// it runs under a tracer, or when it is larger than the check will read.
TEST_F(CodeSignatureTest, RunningCodeMustBeTheSignedProgramAlone) {
  const fs::path file = copyOfSleep(scratch_.path(), "running");
  sign(file, Signer::team, "app.Mossgate");
  fs::permissions(file, fs::perms(0755));  // another user runs it too
  fs::permissions(scratch_.path(), fs::perms(0755));
  const struct {
    const char* name;
    std::string variable;
    RunningChild::Start start;
    std::uint64_t maximumSize;
    OSStatus expected;
  } cases[] = {
      {"as signed", "", RunningChild::Start::plainly, kSecCodeDefaultMaximumSize, errSecSuccess},
      {"LD_PRELOAD", "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libutil.so.1", RunningChild::Start::plainly,
       kSecCodeDefaultMaximumSize, errSecCSGuestInvalid},
      {"GLIBC_TUNABLES", "GLIBC_TUNABLES=glibc.rtld.nns=2", RunningChild::Start::plainly,
       kSecCodeDefaultMaximumSize, errSecCSGuestInvalid},
      {"a look-alike name", "LD_PRELOADED=1", RunningChild::Start::plainly, kSecCodeDefaultMaximumSize,
       errSecSuccess},
      {"traced", "", RunningChild::Start::traced, kSecCodeDefaultMaximumSize, errSecCSGuestInvalid},
      {"dumpable, run by a user who can attach to it", "", RunningChild::Start::asAnotherUser,
       kSecCodeDefaultMaximumSize, errSecCSGuestInvalid},
      {"larger than the limit", "", RunningChild::Start::plainly, 4096, errSecCSTooBig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningChild child(file, c.variable, c.start);
    EXPECT_EQ(checkRunning(child, c.maximumSize), c.expected);
  }
}

// Catches a hash that runs to its end whatever happens: once the caller
// says it no longer waits, the check gives up.
TEST_F(CodeSignatureTest, AbandonedHashingStops) {
  const fs::path file = copyOfSleep(scratch_.path(), "abandoned");
  sign(file, Signer::team, "app.Mossgate");
  const posix::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  CodeSignature signature;
  ASSERT_EQ(readCodeSignature(opened.get(), signature), errSecSuccess);
  EXPECT_TRUE(codeMatchesSignature(opened.get(), signature, [] { return false; }));
  EXPECT_FALSE(codeMatchesSignature(opened.get(), signature, [] { return true; }));
}

// Catches a signature that does not bind its code's length: bytes put
// between the code and its signature (a sparse terabyte costs nothing to
// make) are refused when the signature is read, before one is hashed.
TEST_F(CodeSignatureTest, PaddedCodeIsRefusedUnread) {
  const fs::path file = copyOfSleep(scratch_.path(), "padded");
  sign(file, Signer::team, "app.Mossgate");
  ASSERT_TRUE(hostile::padBeforeSignature(file, std::uint64_t{1} << 40).ok());
  const posix::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  CodeSignature signature;
  EXPECT_EQ(readCodeSignature(opened.get(), signature), errSecCSSignatureFailed);
}

// Catches a kept verdict that outlives the bytes it was reached for, or one
// kept for a file that changed so recently that a change within the same
// clock tick would not show in its change time.
TEST(StaticVerdictsTest, KeepsDecidedVerdictsOfSettledFilesOnly) {
  const CodeIdentity identity{.device = 1, .inode = 2, .size = 3, .changedSeconds = 1000, .changedNanoseconds = 5};
  const timespec settled{1000 + StaticVerdicts::kSettledSeconds + 1, 0};
  const timespec recent{1000 + StaticVerdicts::kSettledSeconds - 1, 0};
  CodeIdentity changed = identity;
  changed.changedNanoseconds = 6;
  CodeIdentity resized = identity;
  resized.size = 4;
  const struct {
    const char* name;
    OSStatus verdict;
    timespec now;
    CodeIdentity asked;
    std::string requirement;
    std::optional<OSStatus> found;
  } cases[] = {
      {"valid, settled", errSecSuccess, settled, identity, "r", errSecSuccess},
      {"refused for its signature, settled", errSecCSSignatureFailed, settled, identity, "r", errSecCSSignatureFailed},
      {"valid, changed too recently", errSecSuccess, recent, identity, "r", std::nullopt},
      {"abandoned", errSecCSNoSuchCode, settled, identity, "r", std::nullopt},
      {"asked with another change time", errSecSuccess, settled, changed, "r", std::nullopt},
      {"asked with another size", errSecSuccess, settled, resized, "r", std::nullopt},
      {"asked for another requirement", errSecSuccess, settled, identity, "other", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StaticVerdicts verdicts;
    verdicts.remember(identity, "r", c.verdict, c.now);
    EXPECT_EQ(verdicts.find(c.asked, c.requirement), c.found);
  }
}

// Catches a cache that grows with every signed copy a user makes, or that
// pushes out the verdict still in use rather than the one used longest ago.
TEST(StaticVerdictsTest, HoldsItsCapacityAndDropsTheLeastRecentlyUsed) {
  StaticVerdicts verdicts;
  const timespec now{100'000, 0};
  const auto file = [](ino_t inode) { return CodeIdentity{.device = 1, .inode = inode, .size = 1}; };
  for (ino_t inode = 1; inode <= StaticVerdicts::kCapacity; ++inode)
    verdicts.remember(file(inode), "r", errSecSuccess, now);
  ASSERT_EQ(verdicts.find(file(1), "r"), errSecSuccess);  // the first is now the most recently used
  verdicts.remember(file(StaticVerdicts::kCapacity + 1), "r", errSecSuccess, now);
  EXPECT_EQ(verdicts.find(file(1), "r"), errSecSuccess);
  EXPECT_EQ(verdicts.find(file(2), "r"), std::nullopt);
  EXPECT_EQ(verdicts.find(file(StaticVerdicts::kCapacity + 1), "r"), errSecSuccess);
}

// Catches a kept verdict that vouches for an executable changed since: once
// the valid file has settled and its verdict is kept, a byte of its code is
// changed (the size stays) and the next process that runs it is refused.
TEST_F(CodeSignatureTest, ChangedExecutableIsCheckedAgain) {
  const fs::path file = copyOfSleep(scratch_.path(), "kept");
  sign(file, Signer::team, "app.Mossgate");
  std::this_thread::sleep_for(std::chrono::seconds(StaticVerdicts::kSettledSeconds) + std::chrono::milliseconds(200));
  {
    RunningChild valid(file);
    ASSERT_EQ(checkRunning(valid), errSecSuccess);
    ASSERT_EQ(checkRunning(valid), errSecSuccess);  // now from the kept verdict
  }
  std::string bytes = contents(file);
  bytes[bytes.size() / 3] ^= 0x01;
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  RunningChild changed(file);
  EXPECT_EQ(checkRunning(changed), errSecCSSignatureFailed);
}

}  // namespace
}  // namespace security
