// The listener and its connections, in this process, over a real socket in a
// private root (needs root). The delegate here accepts everyone; who gets
// accepted is the helper's own test.

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/xpc/ns_xpc_listener.h"
#include "platform/xpc/seqpacket_transport.h"
#include "platform/xpc/xpc_client_connection.h"
#include "tests/support/file_tree.h"

namespace xpc {
namespace {

using namespace std::chrono_literals;

// The exported object: counts how many calls are inside "rendezvous" at once.
class TestExported final : public foundation::NSObject {
 public:
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
};

std::shared_ptr<NSXPCInterface> testInterface() {
  return std::make_shared<NSXPCInterface>(std::vector<XPCMethod>{
      {"echo:withReply:", [](foundation::NSObject&, const XPCObject& arguments,
                             const XPCReply& reply) { reply(arguments); }},
      {"twice:withReply:",
       [](foundation::NSObject&, const XPCObject&, const XPCReply& reply) {
         reply(XPCObject::array({"first"}));
         reply(XPCObject::array({"second"}));
       }},
      {"never:withReply:", [](foundation::NSObject&, const XPCObject&, const XPCReply&) {}},
      {"throws:withReply:",
       [](foundation::NSObject&, const XPCObject& arguments, const XPCReply&) {
         (void)arguments.at(99).get<std::string>();
       }},
      // Replies true once two calls are inside at the same time, false after 5 s alone.
      {"rendezvous:withReply:",
       [](foundation::NSObject& object, const XPCObject&, const XPCReply& reply) {
         auto& exported = dynamic_cast<TestExported&>(object);
         std::unique_lock lock(exported.mutex);
         ++exported.inside;
         exported.changed.notify_all();
         const bool met = exported.changed.wait_for(lock, 5s, [&] { return exported.inside >= 2; });
         reply(XPCObject::array({met}));
       }},
  });
}

class TestDelegate final : public NSXPCListenerDelegate {
 public:
  bool accept = true;
  std::chrono::milliseconds delay{0};
  std::shared_ptr<TestExported> exported = std::make_shared<TestExported>();
  std::atomic<pid_t> lastWorker{0};  // the parser worker of the newest connection

  bool listenerShouldAcceptNewConnection(NSXPCListener&, NSXPCConnection& newConnection) override {
    if (const auto* worker = newConnection.parserWorker()) lastWorker = worker->pid();
    std::this_thread::sleep_for(delay);
    if (!accept) return false;
    newConnection.setExportedInterface(testInterface());
    newConnection.setExportedObject(exported);  // shared on purpose, to meet in "rendezvous"
    newConnection.resume();
    return true;
  }
};

class XPCConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    posix::UniqueFd socket;
    ASSERT_FALSE(createListeningSocket(socketPath_, socket).has_value());
    listener_ = std::make_unique<NSXPCListener>("test.Service", std::move(socket));
    listener_->setDelegate(delegate_);
    ASSERT_FALSE(listener_->resume().has_value());
  }
  void TearDown() override { listener_->invalidate(); }

  XPCClientConnection connect() {
    auto connected = XPCClientConnection::connectToPath(socketPath_);
    if (auto* error = std::get_if<XPCClientError>(&connected)) ADD_FAILURE() << error->description;
    return std::move(std::get<XPCClientConnection>(connected));
  }
  // A raw connection that has heard it was accepted.
  posix::UniqueFd connectRaw() {
    posix::UniqueFd socket = connectToSocket(socketPath_);
    EXPECT_TRUE(socket.valid());
    EXPECT_EQ(receivePacket(socket.get()).status, ReceivedPacket::Status::packet);
    return socket;
  }

  testsupport::ScratchDirectory scratch_{"/tmp/xpc-connection-test"};
  std::string socketPath_ = scratch_.path() / "test.Service";
  std::shared_ptr<TestDelegate> delegate_ = std::make_shared<TestDelegate>();
  std::unique_ptr<NSXPCListener> listener_;
};

Packet request(const XPCObject& selector, const XPCObject& arguments) {
  return *encodeMessage({{"id", 1}, {"selector", selector}, {"arguments", arguments}});
}

// Catches replies that get lost, mixed up or sent to the wrong call on one connection.
TEST_F(XPCConnectionTest, EachMessageGetsItsOwnReply) {
  XPCClientConnection connection = connect();
  for (int i = 0; i < 3; ++i) {
    auto reply = connection.sendMessage("echo:withReply:", XPCObject::array({i, "x"}));
    ASSERT_TRUE(std::holds_alternative<XPCObject>(reply));
    EXPECT_EQ(std::get<XPCObject>(reply), XPCObject::array({i, "x"}));
  }
}

// Catches a parser worker's death costing more than its one connection:
// that connection ends (its client hears no reply), and the service goes
// on serving the next client.
TEST_F(XPCConnectionTest, KilledParserWorkerCostsOnlyItsConnection) {
  XPCClientConnection doomed = connect();
  const pid_t worker = delegate_->lastWorker;
  ASSERT_GT(worker, 0);
  ASSERT_EQ(::kill(worker, SIGKILL), 0);
  EXPECT_TRUE(std::holds_alternative<XPCClientError>(doomed.sendMessage("echo:withReply:", XPCObject::array({1}))));

  XPCClientConnection next = connect();
  EXPECT_NE(delegate_->lastWorker, worker);
  const auto reply = next.sendMessage("echo:withReply:", XPCObject::array({2}));
  ASSERT_TRUE(std::holds_alternative<XPCObject>(reply));
  EXPECT_EQ(std::get<XPCObject>(reply), XPCObject::array({2}));
}

// Catches a refused client that is served anyway, or that is left waiting.
TEST_F(XPCConnectionTest, RefusedClientIsToldSo) {
  delegate_->accept = false;
  auto connected = XPCClientConnection::connectToPath(socketPath_);
  ASSERT_TRUE(std::holds_alternative<XPCClientError>(connected));
  EXPECT_EQ(std::get<XPCClientError>(connected).kind, XPCClientError::Kind::refused);
}

// Catches a runtime that serves all connections on one thread, so one slow call stalls every client.
TEST_F(XPCConnectionTest, DifferentConnectionsRunAtTheSameTime) {
  auto meet = [this] {
    XPCClientConnection connection = connect();
    auto reply = connection.sendMessage("rendezvous:withReply:", XPCObject::array());
    return std::holds_alternative<XPCObject>(reply) && std::get<XPCObject>(reply) == XPCObject::array({true});
  };
  auto first = std::async(std::launch::async, meet);
  auto second = std::async(std::launch::async, meet);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

// Catches a bad message that stops the service or leaves its connection open, instead of closing just that one.
TEST_F(XPCConnectionTest, BadMessageClosesOnlyItsConnection) {
  const Packet oversized(kMaxMessageSize + 100, 0x40);
  const struct {
    const char* name;
    Packet packet;
  } cases[] = {
      {"undecodable bytes", {0xff, 0x00, 0x13}},
      {"not a map", *encodeMessage(XPCObject::array({1, 2}))},
      {"no id", *encodeMessage({{"selector", "echo:withReply:"}, {"arguments", XPCObject::array()}})},
      {"arguments not an array", request("echo:withReply:", "x")},
      {"selector not a string", request(5, XPCObject::array())},
      {"unknown method", request("format:withReply:", XPCObject::array())},
      {"over the size limit", oversized},
      {"a handler that never replies", request("never:withReply:", XPCObject::array())},
      {"a handler that throws", request("throws:withReply:", XPCObject::array())},
  };
  XPCClientConnection bystander = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posix::UniqueFd socket = connectRaw();
    ASSERT_TRUE(sendPacket(socket.get(), c.packet));
    EXPECT_EQ(receivePacket(socket.get()).status, ReceivedPacket::Status::closed);
    auto reply = bystander.sendMessage("echo:withReply:", XPCObject::array({"still here"}));
    ASSERT_TRUE(std::holds_alternative<XPCObject>(reply));
  }
}

// Catches a second reply that reaches the client as the answer to its next message.
TEST_F(XPCConnectionTest, ReplyIsSentOnce) {
  XPCClientConnection connection = connect();
  auto first = connection.sendMessage("twice:withReply:", XPCObject::array());
  ASSERT_TRUE(std::holds_alternative<XPCObject>(first));
  EXPECT_EQ(std::get<XPCObject>(first), XPCObject::array({"first"}));
  auto next = connection.sendMessage("echo:withReply:", XPCObject::array({"next"}));
  ASSERT_TRUE(std::holds_alternative<XPCObject>(next));
  EXPECT_EQ(std::get<XPCObject>(next), XPCObject::array({"next"}));
}

// Catches a connection that serves whoever holds its socket: a process it was handed to gets no answer.
TEST_F(XPCConnectionTest, MessageFromAnotherProcessClosesTheConnection) {
  posix::UniqueFd socket = connectRaw();
  const Packet ping = request("echo:withReply:", XPCObject::array({"from the child"}));
  const pid_t child = ::fork();
  if (child == 0) _exit(sendPacket(socket.get(), ping) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(receivePacket(socket.get()).status, ReceivedPacket::Status::closed);
}

// Catches messages written before the check being served: they may come from code that ran before an exec.
TEST_F(XPCConnectionTest, MessageQueuedBeforeAcceptanceClosesTheConnection) {
  delegate_->delay = 200ms;
  posix::UniqueFd socket = connectToSocket(socketPath_);
  ASSERT_TRUE(socket.valid());
  ASSERT_TRUE(sendPacket(socket.get(), request("echo:withReply:", XPCObject::array())));
  EXPECT_EQ(receivePacket(socket.get()).status, ReceivedPacket::Status::closed);
}

// Catches an invalidate that hangs on, or leaves behind, connections that are still open.
TEST_F(XPCConnectionTest, InvalidateEndsOpenConnections) {
  XPCClientConnection connection = connect();
  listener_->invalidate();
  auto reply = connection.sendMessage("echo:withReply:", XPCObject::array());
  ASSERT_TRUE(std::holds_alternative<XPCClientError>(reply));
  EXPECT_EQ(std::get<XPCClientError>(reply).kind, XPCClientError::Kind::interrupted);
}

// Catches a connection pinned to a process number whose process has already gone (the number may be reused).
TEST_F(XPCConnectionTest, PeerThatHasGoneCannotBePinned) {
  const std::string path = scratch_.path() / "unserved";
  posix::UniqueFd listening;
  ASSERT_FALSE(createListeningSocket(path, listening).has_value());
  const pid_t child = ::fork();
  if (child == 0) _exit(connectToSocket(path).valid() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  posix::UniqueFd accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted.valid());
  EXPECT_EQ(NSXPCConnection::fromAcceptedSocket(std::move(accepted)), nullptr);

  // A live peer is pinned, with its own process identifier.
  posix::UniqueFd client = connectToSocket(path);
  posix::UniqueFd live(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
  const auto connection = NSXPCConnection::fromAcceptedSocket(std::move(live));
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->processIdentifier(), ::getpid());
}

// Catches a client over the connection cap that is just closed, which it
// would take for a refusal, instead of being told the service is busy.
TEST_F(XPCConnectionTest, OneOverTheCapIsToldBusy) {
  listener_->invalidate();
  const std::string path = scratch_.path() / "capped";
  posix::UniqueFd socket;
  ASSERT_FALSE(createListeningSocket(path, socket).has_value());
  NSXPCListener capped("test.Capped", std::move(socket));
  capped.setDelegate(delegate_);
  capped.setLimits({.maxConnections = 1});
  ASSERT_FALSE(capped.resume().has_value());

  auto first = XPCClientConnection::connectToPath(path);
  ASSERT_TRUE(std::holds_alternative<XPCClientConnection>(first));
  auto second = XPCClientConnection::connectToPath(path);
  ASSERT_TRUE(std::holds_alternative<XPCClientError>(second));
  EXPECT_EQ(std::get<XPCClientError>(second).kind, XPCClientError::Kind::busy);
  capped.invalidate();
}

// Catches a peer in a pid namespace of its own being served: the owner of
// that namespace can name any process in it as a packet's sender.
TEST_F(XPCConnectionTest, PeerInAnotherPidNamespaceIsRefused) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWPID) != 0) _exit(2);
    const pid_t inside = ::fork();  // the first process of the new namespace
    if (inside == 0) {
      auto connected = XPCClientConnection::connectToPath(socketPath_);
      const auto* error = std::get_if<XPCClientError>(&connected);
      _exit(error != nullptr && error->kind == XPCClientError::Kind::refused ? 0 : 1);
    }
    int status = 0;
    _exit(::waitpid(inside, &status, 0) == inside && WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace xpc
