#include "tools/sandbox/private_root.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace sandbox {

namespace {

namespace fs = std::filesystem;

mossgate::Problem failure(const std::string& what) { return {.description = what + ": " + std::strerror(errno)}; }
mossgate::Problem problemOf(std::string what) { return {.description = std::move(what)}; }

mossgate::Status bindInto(const fs::path& newRoot, const fs::path& source, bool readOnly) {
  const fs::path target = newRoot / source.relative_path();
  std::error_code ignored;
  fs::create_directories(target, ignored);
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return failure("bind " + source.string());
  if (readOnly && ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return failure("read-only " + source.string());
  return {};
}

}  // namespace

mossgate::Status enterPrivateRoot(const std::vector<std::filesystem::path>& alsoBind) {
  if (::geteuid() != 0) return problemOf("a private root needs root rights");
  std::error_code error;
  const fs::path buildTree = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path();
  if (error) return problemOf("cannot find this executable: " + error.message());

  if (::unshare(CLONE_NEWNS) != 0) return failure("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("make / private");

  // The new root is a tmpfs mounted over a directory that, in this namespace
  // only, nobody needs; never an ancestor of a directory we bind in.
  fs::path newRoot;
  for (const char* candidate : {"/mnt", "/media", "/srv", "/opt"}) {
    const std::string prefix = std::string(candidate) + "/";
    const auto holds = [&prefix](const fs::path& dir) { return dir.string().starts_with(prefix); };
    std::error_code unreadable;  // not a directory to mount on
    if (fs::is_directory(candidate, unreadable) && !holds(buildTree) &&
        std::none_of(alsoBind.begin(), alsoBind.end(), holds)) {
      newRoot = candidate;
      break;
    }
  }
  if (newRoot.empty()) return problemOf("no directory to mount the private root on");
  if (::mount("mossgate-root", newRoot.c_str(), "tmpfs", 0, "mode=0755") != 0) return failure("mount tmpfs");

  for (const char* dir : {"Users", "Library", "private/tmp", "private/var/folders", "var/folders", "run", "root",
                          "home", "tmp"}) {
    fs::create_directories(newRoot / dir, error);
    if (error) return problemOf("create " + std::string(dir) + ": " + error.message());
  }
  for (const char* dir : {"tmp", "private/tmp"}) {
    if (::chmod((newRoot / dir).c_str(), 01777) != 0) return failure(std::string("chmod ") + dir);
  }

  for (const char* dir : {"/usr", "/etc"}) {
    if (mossgate::Status bound = bindInto(newRoot, dir, true); !bound.ok()) return bound;
  }
  for (const char* dir : {"/dev", "/proc", "/sys"}) {
    if (mossgate::Status bound = bindInto(newRoot, dir, false); !bound.ok()) return bound;
  }
  // /bin, /lib and friends are links into /usr on current Debian; keep them so.
  for (const char* dir : {"/bin", "/sbin", "/lib", "/lib32", "/lib64"}) {
    std::error_code absent;  // neither a link nor a directory: nothing to keep
    if (fs::is_symlink(dir, absent)) {
      const fs::path target = fs::read_symlink(dir, error);
      if (!error) fs::create_symlink(target, newRoot / fs::path(dir).relative_path(), error);
      if (error) return problemOf("link " + std::string(dir) + ": " + error.message());
    } else if (fs::is_directory(dir, absent)) {
      if (mossgate::Status bound = bindInto(newRoot, dir, true); !bound.ok()) return bound;
    }
  }
  if (mossgate::Status bound = bindInto(newRoot, buildTree, false); !bound.ok()) return bound;
  for (const fs::path& dir : alsoBind) {
    if (!dir.is_absolute()) return problemOf("not an absolute path: " + dir.string());
    if (mossgate::Status bound = bindInto(newRoot, dir, false); !bound.ok()) return bound;
  }

  if (::chdir(newRoot.c_str()) != 0 || ::chroot(".") != 0 || ::chdir("/") != 0) return failure("chroot");
  return {};
}

}  // namespace sandbox
