#pragma once

#include <sys/types.h>

#include <vector>

namespace mossgate {

// Who asked: the user and groups of the process behind an accepted
// connection, read once when it was accepted. Removal acts for this user.
struct Caller {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> supplementaryGroups;

  [[nodiscard]] bool isRoot() const { return uid == 0; }
  [[nodiscard]] static Caller root() { return {}; }
};

}  // namespace mossgate
