#pragma once

#include <string>

namespace mossgate::companion {

// A path a clean left in place, and why: what the companion could not
// remove as the user, what the helper could not be asked to remove, what it
// refused. The app lists them under "Not removed".
struct CleanFailure {
  std::string path;
  std::string reason;  // one sentence
};

}  // namespace mossgate::companion
