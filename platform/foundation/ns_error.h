#pragma once

#include <string>

namespace foundation {

// What went wrong in a file operation: the POSIX error number, the item that
// the failing system call was about, whether a symbolic link stood where a
// real directory was expected (a component swapped after it was checked), and
// which rule of a removal, if any, stopped it rather than the file system.
struct NSError {
  enum class Refusal {
    none,
    mountPoint,        // the item is where another file system is mounted (code EXDEV)
    notOwnedByCaller,  // the user the removal acts for may not remove it: another user's entry (code EPERM)
    nestedTooDeeply,   // it lies deeper in the tree than a removal descends (code ELOOP)
    stopped,           // the removal stopped on an internal failure before reaching it (code ECANCELED)
    overWorkAllowance,  // the request's share of work ran out before reaching it (code ECANCELED)
    clientGone,        // the client that asked went away before it was reached (code ECANCELED)
  };

  int code = 0;
  std::string itemPath;
  bool symbolicLinkInPath = false;
  Refusal refusal = Refusal::none;

  // One English sentence naming the item, in the manner of the platform's
  // "“name” couldn’t be removed because …" messages.
  [[nodiscard]] std::string localizedDescription() const;
};

}  // namespace foundation
