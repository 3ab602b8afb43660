#pragma once

// Acting as a user on one thread only: the file-system uid and gid and the
// supplementary groups the kernel checks every path lookup, open, unlink and
// rmdir against. Changed with raw system calls, because glibc's setgroups()
// and friends change every thread of the process, and the helper serves
// other users on its other threads at the same time.

#include <sys/types.h>

#include <vector>

namespace posix {

struct Credentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary
};

// While it lives, the calling thread's file accesses are checked as
// `credentials`' (with root's file capabilities gone, as the kernel drops
// them for a file-system uid other than 0); its end puts the thread back as
// it was. A switch that did not take leaves the thread as it was and says
// so: the caller must then do nothing as the user.
class ScopedThreadCredentials {
 public:
  explicit ScopedThreadCredentials(const Credentials& credentials);
  ~ScopedThreadCredentials();
  ScopedThreadCredentials(const ScopedThreadCredentials&) = delete;
  ScopedThreadCredentials& operator=(const ScopedThreadCredentials&) = delete;

  // Whether the thread now acts as the user; errno tells why not.
  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] int error() const { return error_; }

 private:
  void restore() noexcept;

  bool active_ = false;
  int error_ = 0;
  uid_t savedUid_ = 0;
  gid_t savedGid_ = 0;
  std::vector<gid_t> savedGroups_;
};

}  // namespace posix
