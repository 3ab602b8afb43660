#pragma once

#include <string_view>

#include "platform/foundation/ns_error.h"
#include "removal/link_safe_removal.h"

namespace foundation {

class NSFileManager {
 public:
  [[nodiscard]] static NSFileManager& defaultManager();

  // fileExistsAtPath: follows symbolic links, so a dangling link does not exist.
  [[nodiscard]] bool fileExistsAtPath(std::string_view path) const;

  // removeItemAtPath:error:, in a form that is safe for a privileged caller
  // acting on directories that other users control: it never follows a
  // symbolic link, neither in the components leading to the item nor inside
  // a directory tree being removed. A link met where a directory was expected
  // fails the removal instead of leading it elsewhere; a link inside the tree
  // is removed as a link. Removal carries on past errors and reports the
  // first one. Returns true when the item is gone.
  [[nodiscard]] bool removeItemAtPath(std::string_view path, NSError* error) const;
  // The same, acting for an unprivileged user under `options.owner`.
  [[nodiscard]] bool removeItemAtPath(std::string_view path, NSError* error, const removal::RemovalOptions& options) const;
};

}  // namespace foundation
