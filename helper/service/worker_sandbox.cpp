#include "helper/service/worker_sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace mossgate {

namespace {

struct FilterReleaser {
  void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};

// The calls the worker makes while it serves: reading the descriptors it is
// handed (and the status of an open one, never of a path), its socket,
// memory for the allocator without any executable page, OpenSSL's locks and
// randomness, the clock, and exiting.
Status installSystemCallFilter() {
  const std::unique_ptr<void, FilterReleaser> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!filter) return Problem{"seccomp_init failed"};
  const int plain[] = {
      SCMP_SYS(read),      SCMP_SYS(readv),        SCMP_SYS(pread64),    SCMP_SYS(write),      SCMP_SYS(writev),
      SCMP_SYS(recvmsg),   SCMP_SYS(sendmsg),      SCMP_SYS(close),      SCMP_SYS(fstat),      SCMP_SYS(lseek),
      SCMP_SYS(munmap),    SCMP_SYS(mremap),       SCMP_SYS(madvise),    SCMP_SYS(brk),        SCMP_SYS(futex),
      SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(gettid),    SCMP_SYS(getpid),     SCMP_SYS(rt_sigreturn),
      SCMP_SYS(exit),      SCMP_SYS(exit_group),
#ifdef MOSSGATE_SANITIZED_BUILD
      // What the sanitizers' runtime calls, in test builds only: UBSan's
      // type checks probe memory through a pipe, and reports need the rest.
      SCMP_SYS(pipe2), SCMP_SYS(pipe), SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask),
      SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(prctl), SCMP_SYS(getppid), SCMP_SYS(mincore),
#endif
  };
  for (const int call : plain) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0)
      return Problem{"a seccomp rule could not be added"};
  }
  // fstat as the C library makes it: of a descriptor, with an empty path.
  if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                       SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH)) != 0)
    return Problem{"a seccomp rule could not be added"};
  // Memory, never executable: no code can be made or loaded here.
  for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) != 0)
      return Problem{"a seccomp rule could not be added"};
  }
  if (seccomp_load(filter.get()) != 0) return Problem{"the seccomp filter could not be loaded"};
  return {};
}

}  // namespace

Status enterWorkerSandbox(uid_t uid, gid_t gid, int socket) {
  if (uid == 0 || gid == 0) return Problem{"the worker must not run as root"};
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
    return Problem{"its ids could not be dropped"};
  uid_t real = 0, effective = 0, saved = 0;
  if (::getresuid(&real, &effective, &saved) != 0 || real != uid || effective != uid || saved != uid)
    return Problem{"its ids did not drop"};
  // After the change of ids, which resets it to the system's default.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return Problem{"it could not make itself undumpable"};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Problem{"it could not give up new privileges"};
  // Standard streams stay (stderr for a crash report); the socket is the only other.
  if (socket != STDERR_FILENO + 1) return Problem{"its socket is not where it was expected"};
  if (::syscall(SYS_close_range, socket + 1, ~0U, 0) != 0)
    return Problem{"its inherited descriptors could not be closed"};
  return installSystemCallFilter();
}

}  // namespace mossgate
