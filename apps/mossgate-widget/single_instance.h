#pragma once

// One widget per user. With a session bus, GApplication sees to it by name;
// without one (a bare X session, a container) a lock on a file in the user's
// runtime folder ($XDG_RUNTIME_DIR) stands in, held for as long as the
// widget runs, so later starts find it taken and leave.

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace mossgatewidget {

// True when a session bus answers (one named in the environment, or the
// user's bus socket).
[[nodiscard]] bool sessionBusReachable();

[[nodiscard]] std::string instanceLockPath();

struct InstanceLock {
  posix::UniqueFd held;  // open while this process is the one instance
  bool takenByAnother = false;
  std::string error;     // the lock could not be tried at all
};

// Takes the lock without waiting.
[[nodiscard]] InstanceLock takeInstanceLock(const std::string& path);

}  // namespace mossgatewidget
