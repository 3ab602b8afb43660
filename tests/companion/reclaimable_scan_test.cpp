// The scan as a library: what a desktop app sees while it runs.

#include "companion/reclaimable_scan.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "tests/companion/developer_home.h"
#include "tests/helper/removal/private_accounts.h"

namespace {

using companiontest::kHome;
using companiontest::kPage;
using mossgate::companion::TargetUsage;

// Catches a target delivered twice or never, or delivered with figures that
// already claim hard-link groups the rest of the scan may still complete;
// the final result settles them.
TEST(ReclaimableScanTest, EachTargetIsDeliveredOnceAsItFinishes) {
  const testsupport::PrivateAccounts accounts;
  ASSERT_TRUE(accounts.mounted());
  const companiontest::DeveloperHome home;
  ASSERT_TRUE(home.ready());

  std::mutex mutex;
  std::map<std::string, std::int64_t> delivered;
  std::map<std::string, int> deliveries;
  mossgate::companion::ScanRequest request;
  request.home = kHome.string();
  request.caller = testsupport::callerFor(testsupport::kAlice);
  request.settings.projectRoots = {kHome.string()};
  request.targetMeasured = [&](const TargetUsage& usage) {
    const std::lock_guard lock(mutex);
    delivered[std::string(usage.target->id)] = usage.bytes;
    deliveries[std::string(usage.target->id)] += 1;
  };
  const auto scan = mossgate::companion::scanReclaimable(request);

  ASSERT_EQ(deliveries.size(), scan.targets.size());
  for (const TargetUsage& usage : scan.targets) {
    const std::string id(usage.target->id);
    SCOPED_TRACE(id);
    EXPECT_EQ(deliveries[id], 1);
    EXPECT_LE(delivered[id], usage.bytes);
  }
  // go-build's only file has two links, both inside: settled at the end.
  EXPECT_EQ(delivered["go-build-cache"], 0);
  const auto goBuild = std::ranges::find(scan.targets, std::string_view("go-build-cache"),
                                         [](const TargetUsage& usage) { return usage.target->id; });
  ASSERT_NE(goBuild, scan.targets.end());
  EXPECT_EQ(goBuild->bytes, 4 * kPage);
  EXPECT_EQ(delivered["pip-cache"], 16 * kPage);
}

}  // namespace
