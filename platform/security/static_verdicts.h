#pragma once

// The verdicts of the static check (signature, code hash, requirement)
// already reached, kept per executable identity, so that a client whose file
// has not changed is not read and hashed again for every connection. The
// checks of the running process are never kept: they are made each time.
//
// An identity is the file's device, inode, size and change time. Any change
// to a file's bytes or to who may write it moves its change time, and a file
// that is running cannot be written at all. The change time has the
// resolution of the kernel's clock tick on some file systems, so a change in
// the tick of the previous one might leave it where it was: a verdict is kept
// only for a file whose change time is well in the past, after which any
// change gives it a later one.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/security/sec_base.h"

namespace security {

struct CodeIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  auto operator<=>(const CodeIdentity&) const = default;
};

[[nodiscard]] CodeIdentity codeIdentity(const struct stat& file);

class StaticVerdicts {
 public:
  // Enough for every client a machine runs; a user who makes more signed
  // copies than that only pushes out the verdicts used longest ago.
  static constexpr size_t kCapacity = 64;
  // How long ago a file must have last changed for its verdict to be kept.
  static constexpr std::int64_t kSettledSeconds = 2;

  // The verdict for the file `identity` names under `requirement` (its text).
  [[nodiscard]] std::optional<OSStatus> find(const CodeIdentity& identity, std::string_view requirement);
  // Keeps `verdict` when it is one the bytes decide and the file has settled
  // by `now` (CLOCK_REALTIME, as change times are).
  void remember(const CodeIdentity& identity, std::string requirement, OSStatus verdict, const timespec& now);

 private:
  using Key = std::pair<CodeIdentity, std::string>;
  struct Entry {
    OSStatus verdict = errSecSuccess;
    std::uint64_t lastUsed = 0;
  };

  std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::uint64_t uses_ = 0;
};

// The process's verdicts.
[[nodiscard]] StaticVerdicts& staticVerdicts();

}  // namespace security
