#pragma once

// Process file descriptors: a pidfd names one process for as long as it is
// open, unlike a process identifier, which the kernel hands out again once
// the process is gone.

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace posix {

// pidfd_open(2); glibc's own declaration lacks C linkage in C++ on Debian 12.
[[nodiscard]] inline UniqueFd pidfdOpen(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// A pidfd becomes readable once its process has exited.
[[nodiscard]] inline bool pidfdIsRunning(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

// The process identifier that a pidfd refers to, from the kernel's fdinfo;
// nullopt once the process is gone.
[[nodiscard]] inline std::optional<pid_t> pidfdProcessIdentifier(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(info, line)) {
    if (!line.starts_with("Pid:")) continue;
    std::string_view value(line);
    value.remove_prefix(4);
    while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) value.remove_prefix(1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
    if (error != std::errc() || end != value.data() + value.size() || pid <= 0) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

}  // namespace posix
