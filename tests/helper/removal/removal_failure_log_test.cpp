// Runs in a private root (tests/support): /Users/dev is laid out for real.

#include "helper/removal/removal_failure_log.h"

#include <sys/mount.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper/journal/user_log_lines.h"
#include "helper/removal/removal_handler.h"
#include "platform/oslog/logger.h"
#include "tests/helper/admission/dev_home.h"

namespace mossgate {
namespace {

class RemovalFailureLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oslog::setSink([this](const oslog::LogRecord& record) { records.push_back(record); });
  }
  void TearDown() override { oslog::setSink(nullptr); }

  testing::DevHome home;
  std::vector<oslog::LogRecord> records;
};

// Catches a failed deletion that the administrator never sees: the reply
// tells the client, and the journal must say it too, with path and reason.
TEST_F(RemovalFailureLogTest, HandlerLogsEachFailedDeletionWithItsReason) {
  testsupport::makeDirectory("/Users/dev/.npm/busy");
  ASSERT_EQ(::mount("busy", "/Users/dev/.npm/busy", "tmpfs", 0, nullptr), 0);
  testsupport::makeFile("/Users/dev/.yarn/cache/x");

  handleRemovePaths({"/Users/dev/.npm/busy", "/Users/dev/.yarn/cache"}, [](bool, auto, auto) {});
  (void)::umount2("/Users/dev/.npm/busy", MNT_DETACH);

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, oslog::OSLogType::error);
  EXPECT_EQ(records[0].message,
            "Could not remove path=/Users/dev/.npm/busy "
            "reason=\u201cbusy\u201d couldn\u2019t be removed because it is a mount point.");
}

// Catches a request of many failing paths flooding the journal: past the
// cap one line counts the rest, at the same level.
TEST_F(RemovalFailureLogTest, LogsAtMostTheCapThenCountsTheRest) {
  for (const size_t failed : {kMaxLoggedFailures, kMaxLoggedFailures + 7}) {
    SCOPED_TRACE(failed);
    records.clear();
    logRemovalFailures(std::vector<RemovalFailure>(failed, {"/tmp/x", "it is a mount point."}));
    const bool counted = failed > kMaxLoggedFailures;
    ASSERT_EQ(records.size(), kMaxLoggedFailures + (counted ? 1 : 0));
    EXPECT_EQ(records[kMaxLoggedFailures - 1].message, "Could not remove path=/tmp/x reason=it is a mount point.");
    if (counted) {
      EXPECT_EQ(records.back().type, oslog::OSLogType::error);
      EXPECT_EQ(records.back().message, "\u2026 and 7 more failed deletions");
    }
  }
}

// Catches failure lines that bypass the per-user cap: one user's requests,
// however many, write at most their allowance (the rest counted once a
// minute), while another user still has theirs and root is never capped.
TEST_F(RemovalFailureLogTest, EachUsersFailureLinesAreCappedAcrossRequests) {
  const std::vector<RemovalFailure> request(kMaxLoggedFailures, {"/tmp/x", "it is a mount point."});
  const auto linesFor = [&](const Caller& caller, int requests) {
    records.clear();
    for (int i = 0; i < requests; ++i) logRemovalFailures(request, caller);
    return records.size();
  };
  // Users of their own, so that no other test has spent from their allowance.
  const Caller flooder{.uid = 4301, .gid = 4301, .supplementaryGroups = {}};
  const Caller bystander{.uid = 4302, .gid = 4302, .supplementaryGroups = {}};
  const size_t flooded = linesFor(flooder, 20);
  EXPECT_GE(flooded, kMaxUserLogLinesPerMinute);
  EXPECT_LE(flooded, kMaxUserLogLinesPerMinute + 2);  // and what trickles in while the test runs
  EXPECT_EQ(linesFor(bystander, 1), kMaxLoggedFailures);
  EXPECT_EQ(linesFor(Caller::root(), 20), 20 * kMaxLoggedFailures);
}

}  // namespace
}  // namespace mossgate
