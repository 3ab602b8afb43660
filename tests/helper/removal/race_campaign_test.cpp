// Runs in a private root (tests/support): the campaign lays out /Users/dev.

#include <gtest/gtest.h>

#include "tools/race-campaign/race_campaign_core.h"
#include "platform/oslog/logger.h"

namespace {

// Catches any way the walk can be led outside the item while swappers
// exchange its folders and a component above it for links to canaries
// (dropping O_NOFOLLOW from the walk loses canaries within a few trials).
// A few seconds of the campaign the benchmark runs at length, for root in a
// home and for a user below /tmp, whose removal runs with the user's rights.
TEST(RaceCampaign, NoCanaryIsLostWhileSwappersRaceTheRemoval) {
  oslog::setSink([](const oslog::LogRecord&) {});
  for (const racecampaign::Asker asker : {racecampaign::Asker::rootInAHome, racecampaign::Asker::userInTmp}) {
    EXPECT_EQ(racecampaign::campaign("the helper's removal handler", racecampaign::removeThroughHandler, 40, asker), 0);
  }
  oslog::setSink(nullptr);
}

}  // namespace
