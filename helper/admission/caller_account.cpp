/*
 * Turns the ids of a caller into what admission judges by: a home, a user to restrict and an
 * administrator flag. Root skips the account lookups for group and passwd home made for others. A
 * lookup that finds nothing takes rights away: no group means no administrator, no usable home
 * means none is passed on.
 */
#include "helper/admission/caller_account.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/foundation/ns_home_directory.h"
#include "platform/foundation/ns_string_path.h"

#ifndef MOSSGATE_ADMIN_GROUP
#define MOSSGATE_ADMIN_GROUP "sudo"
#endif

namespace mossgate {

namespace {

std::optional<gid_t> groupIdentifier(const char* name) {
  long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf() gives -1 when it knows no limit, hence the fallback size.
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  group entry{};
  group* found = nullptr;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int status = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles for each new try, so from 4096 bytes
    // the eighth and last one has 524288.
    if (status != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return found->gr_gid;
}

}  // namespace

const char* administratorsGroupName() { return MOSSGATE_ADMIN_GROUP; }

bool isAdministrator(const Caller& caller) {
  // Looked up for each request, so that a change to the group file holds at once.
  const std::optional<gid_t> administrators = groupIdentifier(administratorsGroupName());
  if (!administrators) return false;
  // The primary group is tested apart, as the supplementary list need not repeat it.
  return caller.gid == *administrators || std::ranges::find(caller.supplementaryGroups, *administrators) !=
                                              caller.supplementaryGroups.end();
}

std::optional<std::string> callerHomeDirectory(const Caller& caller) {
  const std::optional<std::string> written = foundation::homeDirectoryForUser(caller.uid);
  if (!written) return std::nullopt;
  std::string home = foundation::stringByStandardizingPath(*written);
  // "/" as a home would make every root below "/" the caller's own.
  if (!home.starts_with('/') || home == "/") return std::nullopt;
  return home;
}

AdmissionCaller admissionCallerFor(const Caller& caller) {
  if (caller.isRoot()) return AdmissionCaller::root(foundation::NSHomeDirectory());
  // A set unprivilegedUser is what makes admission apply its per-caller rules.
  return {.homeDirectory = callerHomeDirectory(caller), .unprivilegedUser = caller.uid,
          .isAdministrator = isAdministrator(caller)};
}

}  // namespace mossgate
