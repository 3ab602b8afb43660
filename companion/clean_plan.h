#pragma once

// A clean in two steps, so that a user sees what will go before it goes:
// the plan (every item, measured together, and what was asked for but will
// not be removed), then its execution through the helper for what the
// allowlist admits and in this process, as the user, for the rest.

#include <cstdint>
#include <string>
#include <vector>

#include "companion/clean_failure.h"
#include "companion/helper_client.h"
#include "companion/reclaimable_scan.h"
#include "companion/user_removal.h"
#include "helper/admission/caller.h"

namespace mossgate::companion {

struct CleanPlan {
  std::vector<ReclaimableItem> items;   // largest first
  std::vector<std::string> notOffered;  // named paths the helper would refuse, as given
  std::vector<std::string> missing;     // named paths where nothing is, as given
  std::vector<std::string> excluded;    // named paths the user's exclusions keep, as given

  [[nodiscard]] std::int64_t bytes() const;
  // Folders whose contents the figures leave out: they could not be read.
  [[nodiscard]] std::vector<std::string> unreadableDirectories() const;
  // Anything asked for that the clean will not remove.
  [[nodiscard]] bool complete() const { return notOffered.empty() && missing.empty() && excluded.empty(); }
};

// The plan for items chosen from a scan. Items are measured again together
// when the scan measured more than them, so that a hard-link group counts
// only when the plan holds every link of it.
[[nodiscard]] CleanPlan planForItems(const std::string& home, std::vector<ReclaimableItem> chosen,
                                     size_t itemsScanned);

// The plan for paths named by the user (absolute or relative to the working
// directory). Only the helper removes them, and only what it would admit
// and the settings do not exclude.
[[nodiscard]] CleanPlan planForPaths(const std::string& home, const Caller& caller,
                                     const std::vector<std::string>& paths, const CompanionSettings& settings);

struct CleanResult {
  std::int64_t freedBytes = 0;  // the plan's figure minus what is left of its items
  std::vector<CleanFailure> failures;  // items the companion could not remove itself, with why
  HelperRemovalReply helper;             // what the helper said, when it was asked
  // The helper's items still there when it could not be asked (further), with why.
  std::vector<CleanFailure> unreached;
  bool helperAsked = false;
  size_t itemsRemoved = 0;  // items of the plan that are gone

  [[nodiscard]] bool success() const { return failures.empty() && (!helperAsked || helper.success); }
};

// Removes the plan's items: the helper's in one connection, the user's in
// this process (below `owners`: the home and the project roots).
[[nodiscard]] CleanResult executeClean(const std::string& home, const CleanPlan& plan,
                                       const std::vector<std::string>& owners);

}  // namespace mossgate::companion
