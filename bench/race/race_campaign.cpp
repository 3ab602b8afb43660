// Race campaign: the helper's removal handler deletes admitted trees while
// swapper threads keep exchanging what it walks for symbolic links to
// canary files outside the admitted tree. Reports canaries lost (must be 0)
// and the swaps that landed.
//
//   race_campaign [--trials N] [--baseline]
//
// N defaults to 1000; it needs root, as it runs in a private root. With
// --baseline the same campaign runs against std::filesystem::remove_all
// first, a path-based deleter, to show that the swappers do reach the
// canaries when the deleter lets them.
//
// The swappers are described in race_campaign_core.h; a short campaign also
// runs as a test (race_campaign_test).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/race-campaign/race_campaign_core.h"
#include "platform/oslog/logger.h"
#include "tools/sandbox/private_root.h"

int main(int argc, char** argv) {
  long trials = 1000;
  bool baseline = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc) trials = std::max(1L, std::atol(argv[++i]));
    if (std::strcmp(argv[i], "--baseline") == 0) baseline = true;
  }
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "race_campaign: cannot enter a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  oslog::setSink([](const oslog::LogRecord&) {});
  if (baseline) (void)racecampaign::campaign("std::filesystem::remove_all (baseline, path-based)", racecampaign::removeByPath, trials);
  long lost = 0;
  for (const racecampaign::Asker asker : {racecampaign::Asker::rootInAHome, racecampaign::Asker::userInTmp}) {
    lost += racecampaign::campaign("the helper's removal handler", racecampaign::removeThroughHandler, trials, asker);
  }
  return lost == 0 ? 0 : 1;
}
