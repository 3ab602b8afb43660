/*
 * Caches check results in a map bounded at kCapacity, keyed by file identity plus requirement
 * text, so one file under two requirements has two entries. Both find and remember stamp entries
 * from one counter under the mutex, and that stamp picks which to evict.
 */
#include "platform/security/static_verdicts.h"

#include <algorithm>

namespace security {

namespace {

// Verdicts the file's bytes decide; a check abandoned because its process
// went away decides nothing.
bool decidedByTheFile(OSStatus verdict) {
  return verdict == errSecSuccess || verdict == errSecCSUnsigned || verdict == errSecCSSignatureFailed ||
         verdict == errSecCSReqFailed;
}

}  // namespace

CodeIdentity codeIdentity(const struct stat& file) {
  return {.device = file.st_dev,
          .inode = file.st_ino,
          .size = file.st_size,
          .changedSeconds = file.st_ctim.tv_sec,
          .changedNanoseconds = file.st_ctim.tv_nsec};
}

std::optional<OSStatus> StaticVerdicts::find(const CodeIdentity& identity, std::string_view requirement) {
  const std::lock_guard lock(mutex_);
  const auto entry = entries_.find(Key(identity, requirement));
  if (entry == entries_.end()) return std::nullopt;
  entry->second.lastUsed = ++uses_;
  return entry->second.verdict;
}

void StaticVerdicts::remember(const CodeIdentity& identity, std::string requirement, OSStatus verdict,
                              const timespec& now) {
  // With now at second 100, a verdict for a file changed at 98 is kept and one for a file changed
  // at 99 is dropped.
  if (!decidedByTheFile(verdict) || identity.changedSeconds > now.tv_sec - kSettledSeconds) return;
  const std::lock_guard lock(mutex_);
  // Room is made before the insert, so the map never grows past kCapacity. No two entries share a
  // stamp, so the smallest marks exactly one.
  if (entries_.size() >= kCapacity) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUsed < b.second.lastUsed;
    }));
  }
  entries_[{identity, std::move(requirement)}] = {verdict, ++uses_};
}

StaticVerdicts& staticVerdicts() {
  static StaticVerdicts verdicts;
  return verdicts;
}

}  // namespace security
