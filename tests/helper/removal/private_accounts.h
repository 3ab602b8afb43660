#pragma once

// Users and groups of their own for tests that run in a private root: a
// passwd and a group file bind-mounted over /etc's for the scope's life.
//
//   uid   name   home            groups
//   0     root   /root
//   1001  alice  /Users/alice
//   1002  bob    /Users/bob
//   1003  admin  /Users/admin    sudo (27)
//   1004  carol  /home/carol     (a Linux-style home)
//   1005  daemon1  /             (a service account)
//   1666  -      no passwd entry

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "helper/admission/caller.h"

namespace testsupport {

inline constexpr uid_t kAlice = 1001;
inline constexpr uid_t kBob = 1002;
inline constexpr uid_t kAdmin = 1003;
inline constexpr uid_t kCarol = 1004;
inline constexpr uid_t kRootDirectoryHome = 1005;
inline constexpr uid_t kNoEntry = 1666;
inline constexpr gid_t kSudoGroup = 27;

class PrivateAccounts {
 public:
  PrivateAccounts();
  ~PrivateAccounts();
  PrivateAccounts(const PrivateAccounts&) = delete;
  PrivateAccounts& operator=(const PrivateAccounts&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_.size() == 2; }

 private:
  std::vector<std::filesystem::path> mounted_;
};

// The caller as the helper sees it for one of the users above: its own group,
// and sudo for admin.
[[nodiscard]] mossgate::Caller callerFor(uid_t uid);

// Creates `path` (a directory, or a file when `isFile`) with its parents and
// gives it, and nothing above it, to `uid`.
void makeOwned(const std::filesystem::path& path, uid_t uid, bool isFile = true);

}  // namespace testsupport
