#include "companion/desktop_notification.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace mossgate::companion {

namespace {

constexpr int kTimeoutMilliseconds = 5000;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// A variable that is set but empty counts as unset.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool reportsToDesktop() { return (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) && ::isatty(STDOUT_FILENO) == 0; }

Status sendDesktopNotification(const std::string& summary, const std::string& body) {
  GError* rawError = nullptr;
  const std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
  std::unique_ptr<GError, ErrorFree> error(rawError);
  if (!bus) return Problem{"no desktop session bus: " + std::string(error ? error->message : "unknown")};

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("mossgate"));
  GVariant* arguments = g_variant_new("(susssasa{sv}i)", "Mossgate", 0u, "drive-harddisk", summary.c_str(),
                                      body.c_str(), nullptr, &hints, -1);
  rawError = nullptr;
  const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMilliseconds, nullptr, &rawError));
  error.reset(rawError);
  if (!reply) return Problem{"the desktop did not show the notification: " + std::string(error->message)};
  return {};
}

}  // namespace mossgate::companion
