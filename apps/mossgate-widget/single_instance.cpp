#include "apps/mossgate-widget/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace mossgatewidget {
namespace {

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

}  // namespace

bool sessionBusReachable() {
  // GLib would otherwise fall back to starting a bus of its own for the X
  // display (dbus-launch); only a bus the session already has counts.
  const char* named = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  std::unique_ptr<char, GFree> address;
  if (named != nullptr && named[0] != '\0') {
    address.reset(g_strdup(named));
  } else {
    std::unique_ptr<char, GFree> socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
    if (!g_file_test(socket.get(), G_FILE_TEST_EXISTS)) return false;
    address.reset(g_strconcat("unix:path=", socket.get(), nullptr));
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.get(), static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus == nullptr) return false;
  g_object_unref(bus);
  return true;
}

std::string instanceLockPath() {
  std::unique_ptr<char, GFree> path(g_build_filename(g_get_user_runtime_dir(), "mossgate-widget.lock", nullptr));
  return path.get();
}

InstanceLock takeInstanceLock(const std::string& path) {
  InstanceLock lock;
  // O_NOFOLLOW: a link planted in the runtime folder is not followed.
  posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    lock.error = path + ": " + std::strerror(errno);
    return lock;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      lock.takenByAnother = true;
    } else {
      lock.error = path + ": " + std::strerror(errno);
    }
    return lock;
  }
  lock.held = std::move(fd);
  return lock;
}

}  // namespace mossgatewidget
