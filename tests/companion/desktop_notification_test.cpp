// The link handler run from a desktop: it answers with a notification on the
// session bus, received here by a stand-in notification server on a private
// bus, and falls back to standard error when there is no bus.

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::StandardError;

const fs::path kMossgatectl = MOSSGATECTL_PATH;
const fs::path kHome = "/Users/desk";
const fs::path kBusDirectory = "/run/notification-test";
// The test below polls for this socket file to learn that the daemon is up, so the path in the
// address and the path it polls must stay the same.
const std::string kBusAddress = "unix:path=" + (kBusDirectory / "bus").string();

// GDBus checks each incoming call against these argument types before handing it on, so
// onMethodCall can read arguments without testing them. Counting from zero, the summary is
// argument 3 and the body argument 4, the last two of the string arguments.
constexpr char kNotificationsInterface[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "</method></interface></node>";

struct Notification {
  std::string summary;
  std::string body;
};

// org.freedesktop.Notifications on the private bus, served on its own thread.
class NotificationServer {
 public:
  // Blocks until serve() has reported success or failure. ready_ is an optional so that "not known
  // yet" differs from "failed", and the predicate also covers a report made before the wait
  // begins.
  NotificationServer() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    readyChanged_.wait(lock, [this] { return ready_.has_value(); });
  }
  // Quitting the loop makes g_main_loop_run() return on the server thread, which then closes its
  // connection. The join has to finish before the members go, because that thread uses them until
  // it ends.
  ~NotificationServer() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  // Needs no lock: serve() reports once, and the constructor has waited for that report before
  // anyone can call this.
  [[nodiscard]] bool ready() const { return ready_.value_or(false); }
  // Hands out a copy made under the lock, so a test can look through it while the server thread is
  // still able to append.
  [[nodiscard]] std::vector<Notification> received() {
    const std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Runs on the server thread, called from the main loop. The "&s" format lends pointers into
  // parameters, so nothing is freed here, and push_back copies the text into strings before the
  // call data goes away.
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    auto* server = static_cast<NotificationServer*>(self);
    {
      const std::lock_guard lock(server->mutex_);
      server->received_.push_back({summary, body});
    }
    // The reply goes out after the notification is stored, so a client that waits for its answer
    // cannot exit before received() would show the entry.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  }

  void setReady(bool ready) {
    const std::lock_guard lock(mutex_);
    ready_ = ready;
    readyChanged_.notify_all();
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls on the context that is the thread's default when the object is
    // registered. Pushing a private one first brings them to this thread's loop.
    g_main_context_push_thread_default(context);
    // The message-bus flag makes GLib introduce itself to the daemon and get a unique name;
    // without it the connection could not own a name or have calls routed to it.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        kBusAddress.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    bool registered = false;
    if (bus != nullptr && node != nullptr) {
      // The object is registered before the name is requested, so a call sent as soon as the name
      // has an owner already finds something to answer it.
      registered = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr) != 0;
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          -1, nullptr, nullptr);
      registered = registered && owned != nullptr;
      if (owned != nullptr) g_variant_unref(owned);
    }
    // loop_ is set before setReady() because the constructor may return right after, and the
    // destructor reads loop_ from the other thread. The mutex taken in setReady() makes the write
    // visible there.
    loop_ = g_main_loop_new(context, FALSE);
    setReady(registered);
    if (registered) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable readyChanged_;
  std::optional<bool> ready_;
  std::vector<Notification> received_;
};

// Runs the real program with a desktop's variables and waits for it to end. Only the bus address
// differs between the tests. The bootstrap directory names a place without a helper, which is what
// the quick clean then reports, and standard error is kept apart so that each stream can be
// checked alone.
Finished openUrlOnDesktop(const std::string& url, const std::string& busAddress) {
  return testsupport::run({kMossgatectl.string(), "open-url", url},
                          {.standardError = StandardError::separate,
                           .environment = std::vector<std::string>{
                               "HOME=" + kHome.string(), "XDG_CONFIG_HOME=" + (kHome / ".config").string(),
                               "XDG_DATA_HOME=" + (kHome / ".local/share").string(), "DISPLAY=:99",
                               "DBUS_SESSION_BUS_ADDRESS=" + busAddress, "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                               "MOSSGATE_BOOTSTRAP_DIR=/run/no-helper-here"}});
}

class DesktopNotificationTest : public ::testing::Test {
 protected:
  // Gives the scan a cache file of 8192 bytes to find, so that the answer has something to say
  // "can be cleaned" about.
  void SetUp() override { testsupport::makeFile(kHome / "Library/Caches/com.example/blob", std::string(8192, 'c')); }
  void TearDown() override { fs::remove_all(kHome); }
};

// Catches a handler that prints into the void when started by the desktop
// (no terminal), or that reports the wrong outcome.
TEST_F(DesktopNotificationTest, FromTheDesktopTheAnswerIsANotification) {
  fs::create_directories(kBusDirectory);
  testsupport::Started bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + kBusAddress});
  // Waits at most 500 x 10 ms, about 5 seconds, for the daemon to create its socket. If it never
  // appears, the server cannot connect and the ready() check fails.
  for (int i = 0; i < 500 && !fs::exists(kBusDirectory / "bus"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    // The inner block ends the server, and joins its thread, while the daemon is still running;
    // the daemon is signalled only afterwards.
    NotificationServer server;
    ASSERT_TRUE(server.ready());

    const Finished open = openUrlOnDesktop("mossgate://open", kBusAddress);
    EXPECT_EQ(open.exitStatus, 0) << open.error;
    EXPECT_EQ(open.output, "");  // nobody reads standard output here
    // The helper is missing: the quick clean says so in its notification.
    const Finished quick = openUrlOnDesktop("mossgate://quickclean", kBusAddress);
    EXPECT_EQ(quick.exitStatus, 69) << quick.error;

    // Each run has ended before the next begins, so the entries stand in the order of the two
    // commands. The size is asserted because the lines after it index into the list.
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].summary, "Reclaimable space");
    EXPECT_NE(received[0].body.find("can be cleaned"), std::string::npos) << received[0].body;
    EXPECT_EQ(received[1].summary, "Quick clean");
    EXPECT_NE(received[1].body.find("helper is not installed"), std::string::npos) << received[1].body;
  }
  (void)::kill(bus.pid(), SIGTERM);
  (void)bus.finish();
  fs::remove_all(kBusDirectory);
}

// Catches an outcome lost when the desktop has no notification service: it
// goes to standard error instead, and the scan still counts.
TEST_F(DesktopNotificationTest, WithoutABusTheAnswerGoesToStandardError) {
  // The address is well formed but has no socket behind it, so connecting fails. The exit status
  // must still be 0: an undelivered notification does not turn a finished scan into a failure.
  const Finished open = openUrlOnDesktop("mossgate://open", "unix:path=/run/no-bus-here");
  EXPECT_EQ(open.exitStatus, 0) << open.error;
  EXPECT_NE(open.error.find("can be cleaned"), std::string::npos) << open.error;
}

}  // namespace
