#pragma once

// Removal of what the user owns outside the helper's allowlist (project
// build output, the freedesktop Trash, editors' caches), in this process,
// as the user, with the helper's own link-safe deletion: no link followed,
// no mount entered. Nothing here asks for more rights: an entry the user may
// not remove (one of root's inside a project) is a failure line.

#include <string>
#include <vector>

#include "companion/clean_failure.h"
#include "companion/reclaimable_scan.h"

namespace mossgate::companion {

// Removes each item, then its companions once the item is gone. `owners`
// are the folders below which the calling user must own each item or a
// folder on the way to it (the home, the project roots); an item below none
// of them is not touched.
[[nodiscard]] std::vector<CleanFailure> removeAsUser(const std::vector<ReclaimableItem>& items,
                                                       const std::vector<std::string>& owners);

}  // namespace mossgate::companion
