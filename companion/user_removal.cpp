#include "companion/user_removal.h"

#include <unistd.h>

#include <cerrno>

#include "platform/foundation/ns_string_path.h"
#include "removal/link_safe_removal.h"

namespace mossgate::companion {

namespace {

// The deepest of `owners` strictly above `path`.
const std::string* ownerOf(const std::string& path, const std::vector<std::string>& owners) {
  const std::string* found = nullptr;
  for (const std::string& owner : owners) {
    if (path == owner || !foundation::pathIsAtOrBelow(path, owner)) continue;
    if (found == nullptr || owner.size() > found->size()) found = &owner;
  }
  return found;
}

// Removes one path; a path already gone is not a failure.
bool remove(const std::string& path, const std::string& owner, std::vector<CleanFailure>& failures) {
  // As the user's own `rm -rf` would, and never into another mount below
  // the home or project folder that holds the item.
  removal::RemovalOptions options;
  options.owner = removal::OwnershipRule{.uid = ::getuid(), .root = owner, .rootOwnedEntriesToo = false};
  options.within = owner;
  const auto error = removal::removeItemWithoutFollowingLinks(path, options);
  if (!error || (error->code == ENOENT && error->itemPath == path)) return true;
  failures.push_back({path, error->localizedDescription()});
  return false;
}

}  // namespace

std::vector<CleanFailure> removeAsUser(const std::vector<ReclaimableItem>& items,
                                         const std::vector<std::string>& owners) {
  std::vector<CleanFailure> failures;
  for (const ReclaimableItem& item : items) {
    const std::string* owner = ownerOf(item.path, owners);
    if (owner == nullptr) {
      failures.push_back({item.path, "“" + item.path + "” lies outside your home and your project folders."});
      continue;
    }
    if (!remove(item.path, *owner, failures)) continue;
    for (const std::string& companion : item.companions) (void)remove(companion, *owner, failures);
  }
  return failures;
}

}  // namespace mossgate::companion
