// Runs in a private root (tests/support): /Users/dev is laid out for real.

#include "helper/admission/path_allowlist.h"

#include <climits>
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

// Catches a hostile request that crashes the policy or loses paths: every
// one of 100 000 paths lands in exactly one list.
TEST_F(PathAllowlistTest, JudgesAHundredThousandPaths) {
  oslog::setMinimumLevel(oslog::OSLogType::error);  // keep the capture small
  std::vector<std::string> paths;
  paths.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) {
    paths.push_back(i % 2 == 0 ? "/Users/dev/.npm/entry" + std::to_string(i) : "/Users/dev/Documents/" + std::to_string(i));
  }
  const AdmissionResult result = filterPaths(paths, kFallbackHome);
  oslog::setMinimumLevel(oslog::OSLogType::defaultType);
  EXPECT_EQ(result.admitted.size(), 50'000U);
  EXPECT_EQ(result.rejected.size(), 50'000U);
  EXPECT_EQ(result.rejected.front(), "/Users/dev/Documents/1");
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
