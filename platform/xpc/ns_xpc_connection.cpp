#include "platform/xpc/ns_xpc_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/oslog/logger.h"
#include "platform/posix/pidfd.h"
#include "platform/security/worker_wire.h"
#include "platform/xpc/message_buffer_pool.h"
#include "platform/xpc/message_frame.h"
#include "platform/xpc/ns_xpc_listener.h"
#include "platform/xpc/seqpacket_transport.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older C library headers lack it
#endif

namespace xpc {

static_assert(kMaxFrameSize <= security::ParserWorker::kMaxPacketSize, "a decoded frame must fit one worker packet");

namespace {

const XPCObject kAcceptedMessage = {{"accepted", true}};

thread_local const NSXPCConnection* tCurrentConnection = nullptr;

// Names the connection a method runs for, for as long as it runs.
class CurrentConnection {
 public:
  explicit CurrentConnection(const NSXPCConnection* connection) : previous_(tCurrentConnection) {
    tCurrentConnection = connection;
  }
  ~CurrentConnection() { tCurrentConnection = previous_; }
  CurrentConnection(const CurrentConnection&) = delete;
  CurrentConnection& operator=(const CurrentConnection&) = delete;

 private:
  const NSXPCConnection* previous_;
};
const XPCObject kBusyMessage = {{"busy", true}};

const oslog::Logger& connectionLog() {
  static const oslog::Logger log("app.Mossgate", "Connection");
  return log;
}

struct NamespaceIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const NamespaceIdentity&) const = default;
};

std::optional<NamespaceIdentity> pidNamespaceOf(const std::string& process) {
  struct stat status {};
  if (::stat(("/proc/" + process + "/ns/pid").c_str(), &status) != 0) return std::nullopt;
  return NamespaceIdentity{status.st_dev, status.st_ino};
}

}  // namespace

NSXPCConnection::NSXPCConnection(posix::UniqueFd socket, pid_t pid, uid_t uid, posix::UniqueFd pidfd)
    : socket_(std::move(socket)), pid_(pid), uid_(uid), pidfd_(std::move(pidfd)) {}

namespace {

// The peer's supplementary groups, recorded by the kernel at connect() with
// the rest of SO_PEERCRED's credentials.
std::optional<std::vector<gid_t>> peerGroups(int socket) {
  std::vector<gid_t> groups(16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return groups;
    }
    if (errno != ERANGE) return std::nullopt;
    groups.resize(length / sizeof(gid_t));  // the kernel says how many there are
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<NSXPCConnection> NSXPCConnection::fromAcceptedSocket(posix::UniqueFd socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
    return nullptr;
  int pidfd = -1;
  length = sizeof pidfd;
  posix::UniqueFd pinned;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0) {
    pinned.reset(pidfd);
  } else if (errno == ENOPROTOOPT || errno == EINVAL) {
    // Kernels before 6.5: pin by number, then make sure the number still
    // names a process; a reused number is caught by the sender checks.
    pinned = posix::pidfdOpen(credentials.pid);
  }
  if (!pinned || posix::pidfdProcessIdentifier(pinned.get()) != credentials.pid) return nullptr;
  const int on = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return nullptr;
  // Removal acts for this user, so a peer whose groups cannot be read is not served.
  std::optional<std::vector<gid_t>> groups = peerGroups(socket.get());
  if (!groups) return nullptr;
  std::unique_ptr<NSXPCConnection> connection(
      new NSXPCConnection(std::move(socket), credentials.pid, credentials.uid, std::move(pinned)));
  connection->gid_ = credentials.gid;
  connection->groups_ = std::move(*groups);
  return connection;
}

std::optional<NSXPCConnection::ExecutableIdentity> NSXPCConnection::peerExecutable() const {
  struct stat status {};
  if (::stat(("/proc/" + std::to_string(pid_) + "/exe").c_str(), &status) != 0) return std::nullopt;
  if (!posix::pidfdIsRunning(pidfd_.get())) return std::nullopt;  // the number may have moved on
  return ExecutableIdentity{status.st_dev, status.st_ino};
}

// The kernel lets the owner of a pid namespace name any process in it as the
// sender of a packet (SCM_CREDENTIALS), so a peer in a namespace that a user
// made could be impersonated by that user. Only the helper's own namespace,
// which no user owns, is trusted. Read by number, then confirmed through the
// pidfd that the number was still this process.
bool NSXPCConnection::peerSharesOurPidNamespace() const {
  static const std::optional<NamespaceIdentity> ours = pidNamespaceOf("self");
  const auto peers = pidNamespaceOf(std::to_string(pid_));
  return ours && peers && posix::pidfdIsRunning(pidfd_.get()) && *peers == *ours;
}

const NSXPCConnection* NSXPCConnection::currentConnection() { return tCurrentConnection; }

// A peer that closed its end leaves this one hung up (both directions shut);
// whatever it sent before is still there to read, so that is not looked at.
bool NSXPCConnection::peerHasGone() const {
  pollfd entry{socket_.get(), 0, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void NSXPCConnection::setServiceLimits(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds sendTimeout,
                                       std::shared_ptr<MessageBufferPool> buffers) {
  idleTimeout_ = idleTimeout;
  sendTimeout_ = sendTimeout;
  buffers_ = std::move(buffers);
}

void NSXPCConnection::setRequestBudget(std::shared_ptr<posix::UserBudget> budget, const posix::UserBudget::Rate& rate) {
  requests_ = std::move(budget);
  requestRate_ = rate;
}

// A short packet on a socket whose peer reads: it never waits long (the
// send timeout bounds it once the connection is served).
void NSXPCConnection::sayBusy() const {
  if (const auto busy = encodeMessage(kBusyMessage)) (void)sendPacket(socket_.get(), *busy);
}

// The sender is the accepted process when the kernel names its number and
// that process is still running, so that the number cannot belong to another.
bool NSXPCConnection::isFromAcceptedPeer(pid_t senderPid) const {
  return senderPid == pid_ && posix::pidfdIsRunning(pidfd_.get());
}

void NSXPCConnection::serve(NSXPCListener& listener, NSXPCListenerDelegate* delegate) {
  if (!peerSharesOurPidNamespace()) return;
  // Whatever the peer says or is made of is read by this worker, not by root.
  worker_ = security::ParserWorker::start();
  if (!worker_) {
    connectionLog().error("Closed a connection of process %{public}ld: its parser worker could not be started",
                          static_cast<std::int64_t>(pid_));
    return;
  }
  // What the process runs before and after the check must be the same file:
  // an exec in between would put unchecked code behind a checked connection.
  const auto before = peerExecutable();
  if (!before || delegate == nullptr) return;
  if (!delegate->listenerShouldAcceptNewConnection(listener, *this)) return;
  if (!resumed_ || !exportedInterface_ || !exportedObject_) return;
  if (peerExecutable() != before) return;
  // A client speaks only after it hears that it was accepted. Anything
  // already queued was written before the check, possibly by code that ran
  // in this process before it exec'd into the checked executable.
  if (hasPendingInput(socket_.get())) return;
  // A client that stops reading its replies must not hold this thread for ever.
  if (!setSendTimeout(socket_.get(), sendTimeout_)) return;
  const auto accepted = encodeMessage(kAcceptedMessage);
  if (!accepted || !sendPacket(socket_.get(), *accepted)) return;

  if (!buffers_) buffers_ = std::make_shared<MessageBufferPool>(1, kMaxFrameSize);
  while (serveOneMessage()) {
  }
}

bool NSXPCConnection::serveOneMessage() {
  // A client that has nothing more to say gives its place to others.
  if (!waitForInput(socket_.get(), idleTimeout_)) return false;
  std::optional<Packet> reply;
  {
    // The message and everything made from it live only while a pool buffer
    // is held; the reply, at most one message long, is sent after.
    const MessageBufferPool::Lease buffer = buffers_->acquire(uid_, privileged_);
    // The packet in the front of the buffer; all of it takes its decoded frame.
    const ReceivedPacketView received = receivePacketInto(socket_.get(), buffer.bytes().first(kMaxMessageSize + 1));
    if (received.status != ReceivedPacket::Status::packet) return false;
    // A packet from any other process (one that was handed this socket)
    // ends the connection unanswered. The executable is not looked at again
    // here: only code already running as the checked app could exec away
    // from it with this socket still open.
    if (!isFromAcceptedPeer(received.senderPid)) return false;
    // A message whose sender has hung up since (it waited its turn for a
    // buffer) is not answered: nobody would read the reply.
    if (peerHasGone()) return false;
    // Over budget, the message is not even decoded; the client hears "busy" and the connection ends.
    if (requests_ && !requests_->spend(uid_, requestRate_)) {
      sayBusy();
      return false;
    }
    reply = answer(buffer.bytes(), received.bytes.size());
  }
  return reply && sendPacket(socket_.get(), *reply);
}

std::optional<Packet> NSXPCConnection::answer(std::span<std::uint8_t> buffer, size_t packetSize) {
  // The worker decodes the packet; its answer comes back into the same
  // buffer, which the packet no longer needs.
  const auto kind = security::worker::Request::decodeFrame;
  const auto* header = reinterpret_cast<const std::uint8_t*>(&kind);
  if (!worker_->send(std::span(header, sizeof kind), {}, buffer.first(packetSize)))
    return workerFailed("took no packet");
  const security::ParserWorker::Received decoded = worker_->receive(buffer);
  if (decoded.outcome != security::ParserWorker::Outcome::packet) return workerFailed("ended without an answer");
  const std::optional<MessageFrame> frame = readMessageFrame(decoded.bytes);
  // Out of form, or the worker found the packet was no request: either way the connection ends.
  if (!frame) return std::nullopt;
  const XPCMethod* method = exportedInterface_->method(frame->selector);
  if (method == nullptr) return std::nullopt;

  XPCReply reply;
  try {
    const CurrentConnection current(this);
    method->invoke(*exportedObject_, frame->arguments, reply);
  } catch (const std::exception&) {
    return std::nullopt;  // the connection ends; the service goes on
  }
  if (!reply.sent()) return std::nullopt;
  return encodeMessage({{"id", frame->id}, {"reply", reply.arguments()}});
}

std::optional<Packet> NSXPCConnection::workerFailed(const char* what) const {
  connectionLog().error("Closed a connection of process %{public}ld: its parser worker %{public}s",
                        static_cast<std::int64_t>(pid_), what);
  return std::nullopt;
}

}  // namespace xpc
