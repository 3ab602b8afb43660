/*
 * Looks up home directories in the passwd database, falling back to "/" for the effective user
 * when none is found.
 */
#include "platform/foundation/ns_home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace foundation {

std::optional<std::string> homeDirectoryForUser(uid_t uid) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  // The reentrant form: the helper answers requests on several threads.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int status = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (status != ERANGE) break;
    // Doubling from 4096 bytes, the eighth and last try has 524288. If that is still too small,
    // found stays null and no home is reported.
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

std::string NSHomeDirectory() { return homeDirectoryForUser(::geteuid()).value_or("/"); }

}  // namespace foundation
