#pragma once

// The race campaign: the helper's removal handler deletes admitted trees
// while swapper threads keep exchanging what it walks for symbolic links to
// canary files outside the admitted tree. Runs in the calling process's
// private root (it lays out /Users/dev); the swappers' random choices are
// seeded by the trial number, so a campaign is the same every run as far as
// the scheduler lets it be.
//
// Swappers, all at once on their own threads during every removal:
//   exchange   renameat2(RENAME_EXCHANGE) of a directory of the tree with a
//              link to the canaries;
//   aside      a directory of the tree renamed aside and a link to the
//              canaries put in its place, then put back;
//   component  a component of the requested path (above the tree) renamed
//              aside and replaced by a link to a folder of canaries, then
//              put back.

#include <sys/types.h>

namespace racecampaign {

struct Outcome {
  long removed = 0, failed = 0, refused = 0;
};

// Who asks, and so where the tree and the canaries lie: root in a
// developer's home, or a user below /tmp, whose removal runs with the
// user's own credentials. The user owns the canaries too (they lie outside
// every allowed root), so that only the walk's own guards keep them.
enum class Asker { rootInAHome, userInTmp };

// The user of Asker::userInTmp.
inline constexpr uid_t kUser = 1000;

// One removal of the tree, as the handler replies or as a baseline does.
using Deleter = Outcome (*)(Asker asker);

Outcome removeThroughHandler(Asker asker);
// std::filesystem::remove_all, a path-based deleter.
Outcome removeByPath(Asker asker);

// Runs `trials` trials against one deleter, prints what happened and
// returns the canaries it lost.
long campaign(const char* deleterName, Deleter remove, long trials, Asker asker = Asker::rootInAHome);

}  // namespace racecampaign
