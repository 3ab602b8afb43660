// Runs in a private root (tests/support): /Users/dev is laid out for real.

#include "helper/admission/path_allowlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/admission/locations.h"
#include "platform/oslog/logger.h"
#include "tests/helper/admission/dev_home.h"

namespace mossgate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kFallbackHome;

// Records what admission logs, for the duration of one test.
class CapturedLog {
 public:
  CapturedLog() {
    oslog::setSink([this](const oslog::LogRecord& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    });
  }
  ~CapturedLog() { oslog::setSink(nullptr); }
  std::vector<oslog::LogRecord> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::vector<oslog::LogRecord> records_;
};

class PathAllowlistTest : public ::testing::Test {
 protected:
  testing::DevHome home;
  CapturedLog log;

  std::optional<std::string> judge(const std::string& path) {
    const AdmissionResult result = filterPaths({path}, kFallbackHome);
    EXPECT_EQ(result.admitted.size() + result.rejected.size(), 1U);
    if (result.admitted.empty()) return std::nullopt;
    return result.admitted.front();
  }
};

struct AdmissionCase {
  std::string path;
  std::optional<std::string> admittedAs;  // nullopt: rejected
};

// Catches any admission test that is missing, out of order or too loose:
// every row is a path the helper must refuse or must admit in this form.
TEST_F(PathAllowlistTest, JudgesEachPathByTheWholePolicy) {
  const std::optional<std::string> rejected;
  const AdmissionCase cases[] = {
      // Allowed roots, their boundaries, and canonical forms.
      {"/Users/dev/Library/Caches/com.example.app", "/Users/dev/Library/Caches/com.example.app"},
      {"/Users/dev/Library/Caches/", "/Users/dev/Library/Caches"},
      {"/Users/dev//Library/./Caches/com.example.app/", "/Users/dev/Library/Caches/com.example.app"},
      {"/Users/dev/.cargo", "/Users/dev/.cargo"},
      {"/Users/dev/.cargo/registry/cache", "/Users/dev/.cargo/registry/cache"},
      {"/Users/dev/.cargo-old", rejected},
      {"/Users/dev/.cargoX", rejected},
      {"/Users/dev/.config/opencode", "/Users/dev/.config/opencode"},
      {"/Users/dev/.config/other", rejected},
      {"/Users/dev/fvm/versions", "/Users/dev/fvm/versions"},
      {"/Users/dev/.fvm/versions", "/Users/dev/.fvm/versions"},
      {"/Users/dev/go/pkg/mod", "/Users/dev/go/pkg/mod"},
      {"/Users/dev/go/src", rejected},
      {"/Users/dev/.gradle/caches/not-there-yet", "/Users/dev/.gradle/caches/not-there-yet"},
      {"/Library/Developer/CoreSimulator", "/Library/Developer/CoreSimulator"},
      {"/Library/Developer", "/Library/Developer"},
      {"/Library/Caches", rejected},
      {"/tmp/build-output", "/tmp/build-output"},
      {"/private/var/folders/xy/T", "/private/var/folders/xy/T"},
      // Parent steps, relative and empty paths.
      {"/Users/dev/.cargo/registry/../../.ssh", rejected},
      {"/Users/dev/.cargo/..", rejected},
      {"relative/dir", rejected},
      {"~/Library/Caches", rejected},
      {"   ", rejected},
      {"", rejected},
      // Protected system and home directories.
      {"/", rejected},
      {"/Users", rejected},
      {"/Library", rejected},
      {"/Users/dev", rejected},
      {"/Users/dev/Library", rejected},
      // Symbolic links are judged by their targets.
      {"/Users/dev/Library/Caches/docs", rejected},
      {"/Users/dev/Library/Caches/docs/thesis.tex", rejected},
      {"/Users/dev/.cache/k", rejected},
      {"/Users/dev/.cache/ssh-link", rejected},
      {"/Users/dev/.cache/kube-real/config", rejected},
      {"/Users/dev/.rustup/toolchains", "/Users/dev/.cargo/rustup-real/toolchains"},
      {"/Users/dev/.npm/dangling", "/Users/dev/.npm/dangling"},
      // Protected names, exact and case-sensitive.
      {"/Users/dev/Library/Caches/com.example.app/Cookies", rejected},
      {"/Users/dev/Library/Caches/com.example.app/cookies", "/Users/dev/Library/Caches/com.example.app/cookies"},
      {"/Users/dev/Library/Caches/com.example.app/Cookies.bak",
       "/Users/dev/Library/Caches/com.example.app/Cookies.bak"},
      {"/tmp/anywhere/credentials.json", rejected},
      {"/Users/dev/.npm/_cacache/token", rejected},
      {"/Users/dev/.docker/config.json", rejected},
      {"/Users/dev/.docker", "/Users/dev/.docker"},
      {"/Users/dev/.claude/agents", rejected},
      {"/Users/dev/.claude/skills", rejected},
      {"/Users/dev/.claude/projects", "/Users/dev/.claude/projects"},
      // Credential stores and the directories that hold them.
      {"/Users/dev/.ssh", rejected},
      {"/Users/dev/.ssh/config", rejected},
      {"/Users/dev/.config", rejected},
      {"/Users/dev/.local/share", rejected},
      {"/Users/dev/.local/share/pnpm", "/Users/dev/.local/share/pnpm"},
      // Request home versus fallback home.
      {"/Users/Shared/cache/x", rejected},
      {" /Users/dev/Library/Caches/x", rejected},
      {"/Users/dev/Library/Caches/x\n", "/Users/dev/Library/Caches/x"},
      {"/var/root/.npm/x", "/var/root/.npm/x"},
      // Hostile input.
      {std::string("/Users/dev/.npm/a\0b", 19), rejected},
      {"/Users/dev/.npm/\xff\xfe", rejected},
      {"/Users/dev/.npm/\xc0\xaf", rejected},
  };
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(judge(c.path), c.admittedAs);
  }
}

// Catches a policy that crashes or admits wrongly on paths longer than
// PATH_MAX: they are judged in their standardized form like any missing path.
TEST_F(PathAllowlistTest, JudgesPathsLongerThanPathMax) {
  std::string below = "/Users/dev/.npm";
  while (below.size() <= PATH_MAX) below += "/" + std::string(100, 'n');
  EXPECT_EQ(judge(below), below);
  std::string outside = "/Users/dev/Documents";
  while (outside.size() <= PATH_MAX) outside += "/" + std::string(100, 'd');
  EXPECT_EQ(judge(outside), std::nullopt);
}

// Catches lists that lose order or duplicates, or reject strings in a
// changed (trimmed, normalised) form.
TEST_F(PathAllowlistTest, KeepsRequestOrderDuplicatesAndRejectedStringsAsSent) {
  const AdmissionResult result = filterPaths(
      {"/Users/dev/.npm/a", "  /Users/dev/.ssh  ", "/Users/dev/.npm/a", "/Users/dev//.yarn/", " relative "},
      kFallbackHome);
  EXPECT_THAT(result.admitted, ElementsAre("/Users/dev/.npm/a", "/Users/dev/.npm/a", "/Users/dev/.yarn"));
  EXPECT_THAT(result.rejected, ElementsAre("  /Users/dev/.ssh  ", " relative "));
}

// Catches wrong log texts, levels, argument order, a missing summary line,
// or lines logged for an empty request.
TEST_F(PathAllowlistTest, LogsEachRejectionAndASummaryWhenNothingIsAdmitted) {
  EXPECT_THAT(filterPaths({}, kFallbackHome).admitted, IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());

  (void)filterPaths({"/Users/dev/.ssh", "/etc/passwd"}, "/var/root/");
  const auto records = log.records();
  ASSERT_EQ(records.size(), 3U);
  for (const auto& record : records) {
    EXPECT_EQ(record.subsystem, "app.Mossgate");
    EXPECT_EQ(record.category, "PathAllowlist");
  }
  EXPECT_EQ(records[0].type, oslog::OSLogType::defaultType);
  EXPECT_EQ(records[0].message, "Rejected privileged path home=/Users/dev nsHome=/var/root path=/Users/dev/.ssh");
  EXPECT_EQ(records[1].message, "Rejected privileged path home=/var/root nsHome=/var/root path=/etc/passwd");
  EXPECT_EQ(records[2].type, oslog::OSLogType::error);
  EXPECT_EQ(records[2].message, "No allowlisted paths (2 input, home fallback=/var/root)");
}

// Catches a summary logged when something was admitted.
TEST_F(PathAllowlistTest, LogsNoSummaryWhenSomethingIsAdmitted) {
  (void)filterPaths({"/Users/dev/.ssh", "/Users/dev/.npm"}, kFallbackHome);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].type, oslog::OSLogType::defaultType);
}

// Catches a large request that crashes the policy, loses paths, or mixes up
// the tables of its homes: paths of eight homes alternate, more homes than
// are kept at once. The full 100 000-path size is removal_bench's.
TEST_F(PathAllowlistTest, JudgesAManyPathRequestAcrossManyHomes) {
  oslog::setMinimumLevel(oslog::OSLogType::error);  // keep the capture small
  std::vector<std::string> paths;
  paths.reserve(1'000);
  for (int i = 0; i < 1'000; ++i) {
    paths.push_back(i % 2 == 0 ? "/Users/dev/.npm/entry" + std::to_string(i)
                               : "/Users/u" + std::to_string(i % 7) + "/Documents/" + std::to_string(i));
  }
  const AdmissionResult result = filterPaths(paths, kFallbackHome);
  oslog::setMinimumLevel(oslog::OSLogType::defaultType);
  EXPECT_EQ(result.admitted.size(), 500U);
  EXPECT_EQ(result.rejected.size(), 500U);
  EXPECT_EQ(result.admitted.back(), "/Users/dev/.npm/entry998");
  EXPECT_EQ(result.rejected.front(), "/Users/u1/Documents/1");
}

// Catches a data race in the one-time tables when requests arrive together.
TEST_F(PathAllowlistTest, JudgesConcurrentRequestsAlike) {
  std::vector<std::thread> threads;
  std::vector<AdmissionResult> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      results[i] = filterPaths({"/Users/dev/.npm/x", "/Users/dev/.npm/token"}, kFallbackHome);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    EXPECT_THAT(result.admitted, ElementsAre("/Users/dev/.npm/x"));
    EXPECT_THAT(result.rejected, ElementsAre("/Users/dev/.npm/token"));
  }
}

// Catches a long path that runs through a link being judged as the string
// it was sent as: realpath fails with ENAMETOOLONG there, and a loop of links
// fails with ELOOP; neither is a path that does not exist.
TEST_F(PathAllowlistTest, RefusesPathsThatExistButCannotBeResolved) {
  // /Users/dev/Library/Caches/docs leads to /Users/dev/Documents; below it, 20
  // real directories of 250 characters take the resolved path past PATH_MAX.
  const std::string name(250, 'd');
  int directory = ::open("/Users/dev/Documents", O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  std::string throughLink = "/Users/dev/Library/Caches/docs";
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_EQ(::mkdirat(directory, name.c_str(), 0755), 0);
    const int below = ::openat(directory, name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(directory);
    ASSERT_GE(below, 0);
    directory = below;
    throughLink += "/" + name;
  }
  ::close(directory);
  ASSERT_GT(throughLink.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_EQ(judge(throughLink), std::nullopt);

  testsupport::makeLink("/Users/dev/.npm/loop", "/Users/dev/.npm/loop");
  EXPECT_EQ(judge("/Users/dev/.npm/loop"), std::nullopt);
  // A missing parent that is a plain file is only a path that does not exist.
  testsupport::makeFile("/Users/dev/.npm/plain");
  EXPECT_EQ(judge("/Users/dev/.npm/plain/below"), "/Users/dev/.npm/plain/below");
}

// Catches a request that floods the log: past the first refusals one line
// counts the rest, at the same level, before the summary.
TEST_F(PathAllowlistTest, LogsAtMostAHundredRefusalsThenCountsTheRest) {
  for (const size_t refused : {kMaxLoggedRefusals, kMaxLoggedRefusals + 150}) {
    SCOPED_TRACE(refused);
    CapturedLog captured;
    std::vector<std::string> paths(refused, "/Users/dev/Documents/x");
    (void)filterPaths(paths, kFallbackHome);
    const auto records = captured.records();
    const bool counted = refused > kMaxLoggedRefusals;
    ASSERT_EQ(records.size(), kMaxLoggedRefusals + (counted ? 1 : 0) + 1);
    EXPECT_EQ(records[kMaxLoggedRefusals - 1].message,
              "Rejected privileged path home=/Users/dev nsHome=/var/root path=/Users/dev/Documents/x");
    if (counted) {
      EXPECT_EQ(records[kMaxLoggedRefusals].type, oslog::OSLogType::defaultType);
      EXPECT_EQ(records[kMaxLoggedRefusals].message, "\u2026 and 150 more refused paths");
    }
    EXPECT_EQ(records.back().type, oslog::OSLogType::error);
  }
}

struct CallerCase {
  std::string name;
  AdmissionCaller caller;
  std::string path;
  std::optional<std::string> admittedAs;  // nullopt: rejected
  std::optional<std::string> ownershipRoot;
};

AdmissionCaller unprivileged(uid_t uid, std::optional<std::string> home, bool isAdministrator = false) {
  return {.homeDirectory = std::move(home), .unprivilegedUser = uid, .isAdministrator = isAdministrator};
}

// Catches a caller other than root getting another user's files, an absolute
// root as a whole, or an absolute root's entries without the ownership rule
// (unless an administrator), and a caller without a home getting a home.
TEST_F(PathAllowlistTest, JudgesUnprivilegedCallersByTheirOwnHomeOrOwnership) {
  testsupport::makeDirectory("/tmp/shared");
  testsupport::makeLink("/tmp/shared", "/Users/dev/.cache/into-tmp");
  const AdmissionCaller dev = unprivileged(1001, "/Users/dev/");
  const AdmissionCaller other = unprivileged(1002, "/Users/other");
  const AdmissionCaller admin = unprivileged(1003, "/Users/admin", true);
  const AdmissionCaller homeless = unprivileged(1666, std::nullopt);
  const AdmissionCaller linux = unprivileged(1004, "/home/lin");
  const std::optional<std::string> rejected;
  const CallerCase cases[] = {
      {"own cache", dev, "/Users/dev/Library/Caches/com.example.app", "/Users/dev/Library/Caches/com.example.app", {}},
      {"own credential store", dev, "/Users/dev/.ssh", rejected, {}},
      {"another user's cache", other, "/Users/dev/Library/Caches/com.example.app", rejected, {}},
      {"an absolute root itself", dev, "/tmp", rejected, {}},
      {"an absolute root, standardized", dev, "/tmp/", rejected, {}},
      {"the other absolute roots", dev, "/Library/Developer", rejected, {}},
      {"an entry of /tmp", dev, "/tmp/build", "/tmp/build", "/tmp"},
      {"below /Library/Developer", dev, "/Library/Developer/CoreSimulator", "/Library/Developer/CoreSimulator",
       "/Library/Developer"},
      {"own link into /tmp", dev, "/Users/dev/.cache/into-tmp", "/tmp/shared", "/tmp"},
      {"root's home", dev, "/var/root/.npm/x", rejected, {}},
      {"root's home on Linux", dev, "/root/.cargo", rejected, {}},
      {"administrator in /tmp", admin, "/tmp/build", "/tmp/build", {}},
      {"administrator, /tmp itself", admin, "/tmp", rejected, {}},
      {"administrator, another home", admin, "/Users/dev/.npm/x", rejected, {}},
      {"no home, /tmp entry", homeless, "/tmp/build", "/tmp/build", "/tmp"},
      {"no home, system caches", homeless, "/Library/Caches/x", rejected, {}},
      {"no home, below /", homeless, "/.cache/x", rejected, {}},
      {"no home, a /Users home", homeless, "/Users/dev/.npm/x", rejected, {}},
      {"Linux home", linux, "/home/lin/.cache/x", "/home/lin/.cache/x", {}},
      {"Linux home's store", linux, "/home/lin/.ssh/id", rejected, {}},
      {"Linux home itself", linux, "/home/lin", rejected, {}},
      {"another Linux home", linux, "/home/other/.cache/x", rejected, {}},
      {"root keeps its fallback", AdmissionCaller::root(kFallbackHome), "/var/root/.npm/x", "/var/root/.npm/x", {}},
      {"root, /tmp itself", AdmissionCaller::root(kFallbackHome), "/tmp", "/tmp", {}},
  };
  for (const CallerCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.path);
    const AdmissionResult result = filterPaths({c.path}, c.caller);
    ASSERT_EQ(result.admitted.size(), result.ownershipRoots.size());
    if (!c.admittedAs) {
      EXPECT_THAT(result.admitted, IsEmpty());
      continue;
    }
    ASSERT_THAT(result.admitted, ElementsAre(*c.admittedAs));
    EXPECT_EQ(result.ownershipRoots.front(), c.ownershipRoot);
  }
  std::filesystem::remove("/tmp/shared");
}

// Catches the caller's home logged in any other place than nsHome, and a
// missing home logged as anything but empty.
TEST_F(PathAllowlistTest, LogsTheCallersHomeAsTheFallback) {
  (void)filterPaths({"/etc/passwd"}, unprivileged(1001, "/home/lin/"));
  (void)filterPaths({"/etc/passwd"}, unprivileged(1666, std::nullopt));
  const auto records = log.records();
  ASSERT_EQ(records.size(), 4U);
  EXPECT_EQ(records[0].message, "Rejected privileged path home=/home/lin nsHome=/home/lin path=/etc/passwd");
  EXPECT_EQ(records[1].message, "No allowlisted paths (1 input, home fallback=/home/lin)");
  EXPECT_EQ(records[2].message, "Rejected privileged path home= nsHome= path=/etc/passwd");
}

struct HomeCase {
  std::string path;
  std::optional<std::string> home;
};

// Catches home resolution that trims, ignores case, consults the disk, or
// accepts the shared and hidden entries of /Users.
TEST(HomeDirectoryForPath, ReadsTheHomeFromTheStringAlone) {
  const std::optional<std::string> none;
  const HomeCase cases[] = {
      {"/Users/dev/Library/Caches/x", "/Users/dev"},
      {"/Users/dev", "/Users/dev"},
      {"//Users//dev/", "/Users/dev"},
      {"/Users", none},
      {"/Users/", none},
      {"/Users/Shared/Cache", none},
      {"/Users/.localized", none},
      {"/Users/../dev", none},
      {"/Users/./dev", "/Users/dev"},
      {"/users/dev/x", none},
      {"/Volumes/Data/Users/dev/x", none},
      {"Users/dev/x", none},
      {" /Users/dev/x", none},
      {"/Users/dev/x\n", "/Users/dev"},
      {"/Users/dev\n", "/Users/dev\n"},
      {"/Users/nobody-here/x", "/Users/nobody-here"},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(homeDirectoryForPath(c.path), c.home);
  }
}

// Catches a protected set that is missing an entry or standardizes wrongly.
TEST(ProtectedSystemRoots, HoldsElevenFixedEntriesThenBothHomes) {
  EXPECT_THAT(protectedSystemRoots("/Users/dev/", "/var/root//"),
              ElementsAre("/", "/Applications", "/System", "/Library", "/Users", "/private", "/usr", "/bin", "/sbin",
                          "/etc", "/var", "/Users/dev", "/var/root"));
}

}  // namespace
}  // namespace mossgate
