// The helper's service settings, read from its command line.

#include <gtest/gtest.h>

#include "helper/service/helper_settings.h"

namespace mossgate {
namespace {

using namespace std::chrono_literals;

// Catches a helper that starts with other limits than the documented defaults when the unit passes nothing.
TEST(HelperSettingsTest, NoArgumentsGiveTheDefaults) {
  const auto settings = parseHelperSettings({});
  ASSERT_TRUE(settings.ok());
  const auto& limits = settings.value().listener;
  EXPECT_EQ(limits.maxConnections, 256U);
  EXPECT_EQ(limits.maxConnectionsPerUser, 4U);
  EXPECT_EQ(limits.idleTimeout, 30s);
  EXPECT_EQ(limits.sendTimeout, 10s);
  EXPECT_EQ(limits.messagesInFlight, 16U);
  EXPECT_EQ(limits.reservedConnections, 8U);
  EXPECT_EQ(limits.requestsPerSecond, 20U);
  EXPECT_EQ(limits.privilegedRequestsPerSecond, 500U);
  EXPECT_EQ(settings.value().maxClientBytes(), 64U << 20);
  EXPECT_EQ(limits.messagesPerUser, 1U);
  const RemovalLimits& removal = settings.value().removal;
  EXPECT_EQ(removal.removalsPerUser, 1U);
  EXPECT_EQ(removal.entriesPerSecond, 20'000U);
  EXPECT_EQ(removal.entriesAtOnce, 1'000'000U);
}

// Catches the shares of one user read into the wrong limit.
TEST(HelperSettingsTest, SharesOfOneUserAreRead) {
  const auto read = parseHelperSettings(
      {"--messages-per-user=3", "--removals-per-user=2", "--entries-per-second=500", "--entries-at-once=7000"});
  ASSERT_TRUE(read.ok());
  const HelperSettings& settings = read.value();
  EXPECT_EQ(settings.listener.messagesPerUser, 3U);
  EXPECT_EQ(settings.removal.removalsPerUser, 2U);
  EXPECT_EQ(settings.removal.entriesPerSecond, 500U);
  EXPECT_EQ(settings.removal.entriesAtOnce, 7000U);
  const auto refused = parseHelperSettings({"--entries-at-once=0"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.problem(),
            "--entries-at-once needs a whole number from 1 to 1000000");
}

// Catches an option read into the wrong limit, a fraction of a second lost, or a bad value taken as some default.
TEST(HelperSettingsTest, OptionsAreReadOrRefused) {
  const auto read = parseHelperSettings({"--max-connections=9", "--connections-per-user=2", "--idle-timeout=0.5",
                                         "--send-timeout=12.25", "--messages-in-flight=3", "--reserved-connections=5",
                                         "--requests-per-second=7", "--privileged-requests-per-second=70",
                                         "--max-client-size=3"});
  ASSERT_TRUE(read.ok());
  const auto& limits = read.value().listener;
  EXPECT_EQ(limits.reservedConnections, 5U);
  EXPECT_EQ(limits.requestsPerSecond, 7U);
  EXPECT_EQ(limits.privilegedRequestsPerSecond, 70U);
  EXPECT_EQ(read.value().maxClientBytes(), 3U << 20);
  EXPECT_EQ(limits.maxConnections, 9U);
  EXPECT_EQ(limits.maxConnectionsPerUser, 2U);
  EXPECT_EQ(limits.idleTimeout, 500ms);
  EXPECT_EQ(limits.sendTimeout, 12250ms);
  EXPECT_EQ(limits.messagesInFlight, 3U);

  const struct {
    const char* argument;
    const char* error;
  } refused[] = {
      {"--connections-per-user=0", "--connections-per-user needs a whole number from 1 to 1000000"},
      {"--max-connections=-1", "--max-connections needs a whole number from 1 to 1000000"},
      {"--max-connections=4x", "--max-connections needs a whole number from 1 to 1000000"},
      {"--messages-in-flight", "--messages-in-flight needs a whole number from 1 to 1000000"},
      {"--idle-timeout=0", "--idle-timeout needs seconds from 0.001 to 86400, like 30 or 0.5"},
      {"--idle-timeout=.5", "--idle-timeout needs seconds from 0.001 to 86400, like 30 or 0.5"},
      {"--send-timeout=1.0005", "--send-timeout needs seconds from 0.001 to 86400, like 30 or 0.5"},
      {"--send-timeout=90000", "--send-timeout needs seconds from 0.001 to 86400, like 30 or 0.5"},
      {"--send-timeout=1e3", "--send-timeout needs seconds from 0.001 to 86400, like 30 or 0.5"},
      {"--verbose", "unknown option '--verbose'"},
      {"--max-connections=8", "--reserved-connections must be less than --max-connections"},
      {"--requests-per-second=0", "--requests-per-second needs a whole number from 1 to 1000000"},
      {"--max-client-size=64M", "--max-client-size needs a whole number from 1 to 1000000"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.argument);
    const auto settings = parseHelperSettings({c.argument});
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.problem(), c.error);
  }
}

}  // namespace
}  // namespace mossgate

// Catches parser workers that could be told to run as root, a uid taken
// for a name (or a name looked up for a uid), or a missing account taken
// for some default.
TEST(HelperSettingsTest, WorkerAccountIsNeverRoot) {
  const struct {
    const char* argument;
    bool parses;
    bool resolves;
    uid_t uid;
  } cases[] = {
      {"--worker-user=64123", true, true, 64123},
      {"--worker-user=0", false, false, 0},
      {"--worker-user=", false, false, 0},
      {"--worker-user=root", true, false, 0},
      {"--worker-user=no-such-account-here", true, false, 0},
      {"--worker-user=-5", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto parsed = mossgate::parseHelperSettings({c.argument});
    ASSERT_EQ(parsed.ok(), c.parses);
    if (!c.parses) continue;
    const auto account = mossgate::resolveWorkerAccount(parsed.value().workerUser);
    ASSERT_EQ(account.ok(), c.resolves);
    if (!c.resolves) continue;
    EXPECT_EQ(account.value().uid, c.uid);
    EXPECT_EQ(account.value().gid, c.uid);
  }
}
