#include "platform/posix/thread_credentials.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace posix {

namespace {

// setfsuid() and setfsgid() return the previous value and never fail
// visibly; asking with an invalid id (-1) changes nothing and returns the
// current one, which is how a switch is checked.
uid_t fileSystemUid() { return static_cast<uid_t>(::syscall(SYS_setfsuid, -1)); }
gid_t fileSystemGid() { return static_cast<gid_t>(::syscall(SYS_setfsgid, -1)); }

bool setThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

std::vector<gid_t> threadGroups() {
  const long count = ::syscall(SYS_getgroups, 0, nullptr);
  if (count <= 0) return {};
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const long got = ::syscall(SYS_getgroups, groups.size(), groups.data());
  groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return groups;
}

}  // namespace

ScopedThreadCredentials::ScopedThreadCredentials(const Credentials& credentials)
    : savedUid_(fileSystemUid()), savedGid_(fileSystemGid()), savedGroups_(threadGroups()) {
  // Groups and gid first: once the uid is the user's, the thread may no
  // longer be allowed to change them.
  if (!setThreadGroups(credentials.groups)) {
    error_ = errno;
    restore();
    return;
  }
  (void)::syscall(SYS_setfsgid, credentials.gid);
  (void)::syscall(SYS_setfsuid, credentials.uid);
  if (fileSystemGid() != credentials.gid || fileSystemUid() != credentials.uid) {
    error_ = EPERM;
    restore();
    return;
  }
  active_ = true;
}

ScopedThreadCredentials::~ScopedThreadCredentials() {
  if (active_) restore();
}

void ScopedThreadCredentials::restore() noexcept {
  // The uid first: back at 0 the thread regains what changing the rest needs.
  (void)::syscall(SYS_setfsuid, savedUid_);
  (void)::syscall(SYS_setfsgid, savedGid_);
  const bool groupsBack = setThreadGroups(savedGroups_);
  // A thread left acting as someone else would serve the next request with
  // the wrong rights: better to end the process.
  if (fileSystemUid() != savedUid_ || fileSystemGid() != savedGid_ || !groupsBack) std::abort();
  active_ = false;
}

}  // namespace posix
