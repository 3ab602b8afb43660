#pragma once

// Stand-in for the service side of NSXPCConnection: one client's connection,
// as the listener hands it to its delegate.
//
// The peer is pinned when the connection arrives: the kernel's credentials of
// the connecting process (SO_PEERCRED) and a pidfd for it (SO_PEERPIDFD). Its
// audit token carries that pidfd, so a signature check made through it is
// about this process and no other that later gets the same number. Once
// resumed, the connection serves only that process: see serve() for the
// checks made after the delegate accepts and on every message.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/ns_object.h"
#include "platform/posix/unique_fd.h"
#include "platform/security/parser_worker.h"
#include "platform/security/sec_code.h"
#include "platform/xpc/ns_xpc_interface.h"
#include "platform/posix/user_budget.h"

namespace xpc {

class MessageBufferPool;
class NSXPCListener;
class NSXPCListenerDelegate;

class NSXPCConnection {
 public:
  // Pins the peer of an accepted socket; nullptr when it cannot be pinned
  // (it has already gone, or the kernel will not say who it is).
  [[nodiscard]] static std::unique_ptr<NSXPCConnection> fromAcceptedSocket(posix::UniqueFd socket);

  [[nodiscard]] pid_t processIdentifier() const { return pid_; }
  [[nodiscard]] uid_t effectiveUserIdentifier() const { return uid_; }
  [[nodiscard]] gid_t effectiveGroupIdentifier() const { return gid_; }
  // The peer's supplementary groups as the kernel recorded them at connect().
  [[nodiscard]] const std::vector<gid_t>& supplementaryGroups() const { return groups_; }
  // Valid while the connection lives; the pidfd stays the connection's, and
  // so does the parser worker that checks the peer and reads its messages.
  [[nodiscard]] security::audit_token_t auditToken() const {
    return {pid_, pidfd_.get(), socket_.get(), worker_ ? worker_->socket() : -1, worker_ ? worker_->pidfd() : -1};
  }
  // The process that parses this connection's messages, once serve() started it.
  [[nodiscard]] const security::ParserWorker* parserWorker() const { return worker_ ? &*worker_ : nullptr; }

  void setExportedInterface(std::shared_ptr<NSXPCInterface> interface) { exportedInterface_ = std::move(interface); }
  void setExportedObject(std::shared_ptr<foundation::NSObject> object) { exportedObject_ = std::move(object); }
  [[nodiscard]] const std::shared_ptr<foundation::NSObject>& exportedObject() const { return exportedObject_; }
  void resume() { resumed_ = true; }

  // Set by the listener before serve(): how long to wait for the next
  // message and for a reply to be taken, and the buffers messages are
  // received into (one of its own when none are given), kMaxFrameSize
  // bytes each: a message and then its decoded frame.
  void setServiceLimits(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds sendTimeout,
                        std::shared_ptr<MessageBufferPool> buffers);
  // Set by the listener before serve(): each message spends one from the
  // peer's user's budget at `rate`; a message past it is answered "busy" and
  // ends the connection.
  void setRequestBudget(std::shared_ptr<posix::UserBudget> budget, const posix::UserBudget::Rate& rate);

  // Set by the listener before serve(): whether the peer is privileged (root,
  // an administrator), which gives it buffers that others may not take.
  void setPrivileged(bool privileged) { privileged_ = privileged; }
  [[nodiscard]] bool isPrivileged() const { return privileged_; }

  // The connection whose message this thread is answering, if any
  // (currentConnection): valid until the method returns.
  [[nodiscard]] static const NSXPCConnection* currentConnection();
  // Whether the peer has closed its end (it hung up, exited or was killed):
  // nobody will read the reply. Safe from any thread while the connection lives.
  [[nodiscard]] bool peerHasGone() const;

  // Tells the peer the service is busy, so that it tries again later instead
  // of taking the close for a refusal.
  void sayBusy() const;

  // Asks the delegate, then (if it accepted and resumed) answers messages one
  // after another until the peer closes or breaks the rules. Returns when the
  // connection is over; the socket closes with this object.
  void serve(NSXPCListener& listener, NSXPCListenerDelegate* delegate);

  [[nodiscard]] int socket() const { return socket_.get(); }

 private:
  struct ExecutableIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const ExecutableIdentity&) const = default;
  };

  NSXPCConnection(posix::UniqueFd socket, pid_t pid, uid_t uid, posix::UniqueFd pidfd);

  [[nodiscard]] std::optional<ExecutableIdentity> peerExecutable() const;
  [[nodiscard]] bool peerSharesOurPidNamespace() const;
  [[nodiscard]] bool isFromAcceptedPeer(pid_t senderPid) const;
  // Receives and answers one message; false when the connection must close.
  [[nodiscard]] bool serveOneMessage();
  // The reply to one packet, which the parser worker decodes into `buffer`
  // (the packet's own); nullopt when the connection must close.
  [[nodiscard]] std::optional<Packet> answer(std::span<std::uint8_t> buffer, size_t packetSize);
  // Logs why the worker failed this connection; the connection then ends.
  [[nodiscard]] std::optional<Packet> workerFailed(const char* what) const;

  posix::UniqueFd socket_;
  pid_t pid_;
  uid_t uid_;
  gid_t gid_ = 0;
  std::vector<gid_t> groups_;
  posix::UniqueFd pidfd_;
  std::optional<security::ParserWorker> worker_;
  std::shared_ptr<NSXPCInterface> exportedInterface_;
  std::shared_ptr<foundation::NSObject> exportedObject_;
  bool resumed_ = false;
  bool privileged_ = false;
  std::chrono::milliseconds idleTimeout_{30'000};
  std::chrono::milliseconds sendTimeout_{10'000};
  std::shared_ptr<MessageBufferPool> buffers_;
  std::shared_ptr<posix::UserBudget> requests_;
  posix::UserBudget::Rate requestRate_;
};

}  // namespace xpc
