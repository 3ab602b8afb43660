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

namespace racecampaign {

struct Outcome {
  long removed = 0, failed = 0, refused = 0;
};

// One removal of the tree, as the handler replies or as a baseline does.
using Deleter = Outcome (*)();

Outcome removeThroughHandler();
// std::filesystem::remove_all, a path-based deleter.
Outcome removeByPath();

// Runs `trials` trials against one deleter, prints what happened and
// returns the canaries it lost.
long campaign(const char* deleterName, Deleter remove, long trials);

}  // namespace racecampaign
