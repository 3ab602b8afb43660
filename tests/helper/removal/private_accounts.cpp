#include "tests/helper/removal/private_accounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "removal/link_safe_removal.h"
#include "tests/support/file_tree.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

const fs::path kAccountsDirectory = "/run/private-accounts";

// Uid equals gid on each line, as in 1001:1001 for alice; callerFor and makeOwned rely on it by
// using the uid as the gid.
constexpr const char* kPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "alice:x:1001:1001::/Users/alice:/bin/sh\n"
    "bob:x:1002:1002::/Users/bob:/bin/sh\n"
    "admin:x:1003:1003::/Users/admin:/bin/sh\n"
    "carol:x:1004:1004::/home/carol:/bin/sh\n"
    "daemon1:x:1005:1005::/:/usr/sbin/nologin\n";

constexpr const char* kGroup =
    "root:x:0:\n"
    "sudo:x:27:admin\n"
    "alice:x:1001:\n"
    "bob:x:1002:\n"
    "admin:x:1003:\n"
    "carol:x:1004:\n";

}  // namespace

PrivateAccounts::PrivateAccounts() {
  fs::create_directories(kAccountsDirectory);
  for (const auto& [name, contents] : {std::pair{"passwd", kPasswd}, std::pair{"group", kGroup}}) {
    const fs::path file = kAccountsDirectory / name;
    // The temporary stream closes at the end of this statement, so the contents are written out
    // before the mount.
    std::ofstream(file) << contents;
    fs::permissions(file, fs::perms(0644));
    const fs::path target = fs::path("/etc") / name;
    // A failed mount raises nothing here; it leaves mounted_ short of two, so mounted() returns
    // false.
    if (::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0) mounted_.push_back(target);
  }
}

PrivateAccounts::~PrivateAccounts() {
  // Only mounts that succeeded are detached.
  for (const fs::path& target : mounted_) (void)::umount2(target.c_str(), MNT_DETACH);
  std::error_code ignored;
  fs::remove_all(kAccountsDirectory, ignored);
}

mossgate::Caller callerFor(uid_t uid) {
  mossgate::Caller caller{.uid = uid, .gid = uid, .supplementaryGroups = {}};
  if (uid == kAdmin) caller.supplementaryGroups.push_back(kSudoGroup);
  return caller;
}

void makeOwned(const fs::path& path, uid_t uid, bool isFile) {
  if (isFile) {
    makeFile(path);
  } else {
    makeDirectory(path);
  }
  if (::chown(path.c_str(), uid, uid) != 0) ADD_FAILURE() << "cannot give " << path << " to " << uid;
}

}  // namespace testsupport
