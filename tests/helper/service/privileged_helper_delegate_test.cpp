// The real delegate in this process, which the build signs as "app.Mossgate"
// so that its own connections are accepted. Runs in a private root (needs root).

#include "helper/service/privileged_helper_delegate.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "helper/service/privileged_helper_exported.h"
#include "helper/service/privileged_helper_proxy.h"
#include "platform/xpc/seqpacket_transport.h"
#include "tests/support/file_tree.h"

namespace mossgate {
namespace {

// Passes each decision to the real delegate and keeps the exported objects of accepted connections.
class RecordingDelegate final : public xpc::NSXPCListenerDelegate {
 public:
  bool listenerShouldAcceptNewConnection(xpc::NSXPCListener& listener, xpc::NSXPCConnection& connection) override {
    const bool accepted = real_.listenerShouldAcceptNewConnection(listener, connection);
    const std::lock_guard lock(mutex_);
    if (accepted) exported_.push_back(connection.exportedObject());
    return accepted;
  }
  std::vector<std::shared_ptr<foundation::NSObject>> exported() {
    const std::lock_guard lock(mutex_);
    return exported_;
  }

 private:
  PrivilegedHelperDelegate real_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<foundation::NSObject>> exported_;
};

// Catches accepted connections sharing one exported object, or getting one that is not the helper's.
TEST(PrivilegedHelperDelegateTest, EachAcceptedConnectionGetsItsOwnExportedObject) {
  testsupport::ScratchDirectory scratch("/tmp/helper-delegate-test");
  const std::string socketPath = scratch.path() / "app.Mossgate.Helper";
  posix::UniqueFd socket;
  ASSERT_FALSE(xpc::createListeningSocket(socketPath, socket).has_value());
  const auto delegate = std::make_shared<RecordingDelegate>();
  xpc::NSXPCListener listener(kHelperMachServiceName, std::move(socket));
  listener.setDelegate(delegate);
  ASSERT_FALSE(listener.resume().has_value());

  auto first = xpc::XPCClientConnection::connectToPath(socketPath);
  auto second = xpc::XPCClientConnection::connectToPath(socketPath);
  ASSERT_TRUE(std::holds_alternative<xpc::XPCClientConnection>(first));
  ASSERT_TRUE(std::holds_alternative<xpc::XPCClientConnection>(second));
  // This executable embeds no information list: the ping goes through the real exported object.
  std::string version;
  PrivilegedHelperProxy proxy(std::get<xpc::XPCClientConnection>(second), [](const mossgate::Problem& error) {
    ADD_FAILURE() << error.description;
  });
  proxy.pingWithReply([&](std::string reply) { version = std::move(reply); });
  EXPECT_EQ(version, "MossgateHelper/?/?");

  const auto exported = delegate->exported();
  ASSERT_EQ(exported.size(), 2u);
  EXPECT_NE(exported[0], exported[1]);
  for (const auto& object : exported) EXPECT_NE(dynamic_cast<PrivilegedHelperExported*>(object.get()), nullptr);
  listener.invalidate();
}

// Catches a caller built from anything but the accepted peer's credentials:
// a thread of this (signed) process that became uid 1001 with its own groups
// connects, and its connection's exported object acts for exactly them.
TEST(PrivilegedHelperDelegateTest, ExportedObjectActsForThePeersUserAndGroups) {
  testsupport::ScratchDirectory scratch("/tmp/helper-delegate-caller-test");
  const std::string socketPath = scratch.path() / "app.Mossgate.Helper";
  posix::UniqueFd socket;
  ASSERT_FALSE(xpc::createListeningSocket(socketPath, socket).has_value());
  std::filesystem::permissions(socketPath, std::filesystem::perms(0666));
  const auto delegate = std::make_shared<RecordingDelegate>();
  xpc::NSXPCListener listener(kHelperMachServiceName, std::move(socket));
  listener.setDelegate(delegate);
  ASSERT_FALSE(listener.resume().has_value());

  bool connected = false;
  std::thread([&] {
    // Raw system calls change this thread's credentials alone (the C
    // library's wrappers would change every thread's).
    const gid_t groups[] = {27, 4242};
    if (::syscall(SYS_setgroups, 2, groups) != 0 || ::syscall(SYS_setresgid, 1001, 1001, 1001) != 0 ||
        ::syscall(SYS_setresuid, 1001, 1001, 1001) != 0)
      return;
    connected = std::holds_alternative<xpc::XPCClientConnection>(xpc::XPCClientConnection::connectToPath(socketPath));
  }).join();
  ASSERT_TRUE(connected);

  const auto exported = delegate->exported();
  ASSERT_EQ(exported.size(), 1u);
  const auto* object = dynamic_cast<PrivilegedHelperExported*>(exported[0].get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->caller().uid, 1001u);
  EXPECT_EQ(object->caller().gid, 1001u);
  EXPECT_EQ(object->caller().supplementaryGroups, (std::vector<gid_t>{27, 4242}));
  listener.invalidate();
}

// Catches a check that reaches the Security calls, or accepts, for a number that names no process.
TEST(PrivilegedHelperDelegateTest, NonPositiveProcessIdentifierIsRefused) {
  for (pid_t pid : {0, -1}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(clientMeetsRequirement(pid, security::audit_token_t{pid, -1}));
  }
}

}  // namespace
}  // namespace mossgate
