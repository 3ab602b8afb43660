#pragma once

#include <string>

namespace foundation {

// What went wrong in a file operation: the POSIX error number, the item that
// the failing system call was about, and whether a symbolic link stood where
// a real directory was expected (a component swapped after it was checked).
struct NSError {
  int code = 0;
  std::string itemPath;
  bool symbolicLinkInPath = false;

  // One English sentence naming the item, in the manner of the platform's
  // "“name” couldn’t be removed because …" messages.
  [[nodiscard]] std::string localizedDescription() const;
};

}  // namespace foundation
