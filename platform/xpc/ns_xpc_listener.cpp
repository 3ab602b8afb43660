#include "platform/xpc/ns_xpc_listener.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/oslog/logger.h"
#include "platform/xpc/message_buffer_pool.h"
#include "platform/xpc/message_frame.h"
#include "platform/xpc/seqpacket_transport.h"
#include "platform/posix/user_budget.h"

namespace xpc {

std::optional<std::string> NSXPCListenerLimits::problem() const {
  if (maxConnections == 0 || maxConnectionsPerUser == 0) return "a connection cap of 0 serves no one";
  if (reservedConnections >= maxConnections) return "the reserved places must leave some for everyone else";
  if (requestsPerSecond == 0 || privilegedRequestsPerSecond == 0) return "a request budget of 0 serves no one";
  if (messagesInFlight == 0 || messagesPerUser == 0) return "no message could ever be received";
  if (idleTimeout.count() <= 0 || sendTimeout.count() <= 0) return "timeouts must be at least 1 ms";
  return std::nullopt;
}

struct NSXPCListener::State {
  std::string serviceName;
  NSXPCListenerLimits limits;
  std::shared_ptr<MessageBufferPool> buffers;
  posix::UniqueFd listeningSocket;
  posix::UniqueFd wakeup;  // an eventfd that ends the accept loop
  std::thread acceptor;

  std::mutex mutex;
  std::condition_variable idle;
  std::weak_ptr<NSXPCListenerDelegate> delegate;
  NSXPCListener::PrivilegedPeerTest isPrivileged;
  std::shared_ptr<posix::UserBudget> requests;
  std::set<int> connectionSockets;  // open connections, for invalidate()
  std::map<uid_t, size_t> connectionsPerUser;  // open connections of each user but root
  // Connection threads are joined, not detached, so that when invalidate()
  // returns no thread of this listener is still unwinding (and holding
  // per-thread state of the libraries it used).
  std::vector<std::thread> threads;
  std::vector<std::thread::id> finished;
  bool stopping = false;

  // Takes the threads that have finished serving; the caller joins them.
  std::vector<std::thread> takeFinished() {
    std::vector<std::thread> done;
    for (auto it = threads.begin(); it != threads.end();) {
      if (std::find(finished.begin(), finished.end(), it->get_id()) != finished.end()) {
        done.push_back(std::move(*it));
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
    finished.clear();
    return done;
  }
};

namespace {

const oslog::Logger& listenerLog() {
  static const oslog::Logger log("app.Mossgate", "Listener");
  return log;
}

// Root is not capped per user: it can stop the service outright anyway, and
// its own tools must not be turned away by an unprivileged user's load.
bool cappedPerUser(uid_t uid) { return uid != 0; }

// Whether one more connection of `uid` fits; counts it when it does. The
// last reservedConnections places are for privileged peers only.
bool admitConnection(NSXPCListener::State& state, uid_t uid, bool privileged) {
  const size_t places =
      privileged ? state.limits.maxConnections : state.limits.maxConnections - state.limits.reservedConnections;
  if (state.stopping || state.connectionSockets.size() >= places) return false;
  if (!cappedPerUser(uid)) return true;
  size_t& open = state.connectionsPerUser[uid];
  if (open >= state.limits.maxConnectionsPerUser) return false;
  ++open;
  return true;
}

void forgetConnection(NSXPCListener::State& state, int socket, uid_t uid) {
  state.connectionSockets.erase(socket);
  if (!cappedPerUser(uid)) return;
  if (const auto entry = state.connectionsPerUser.find(uid); entry != state.connectionsPerUser.end() &&
                                                              --entry->second == 0)
    state.connectionsPerUser.erase(entry);
}

posix::UserBudget::Rate requestRate(const NSXPCListenerLimits& limits, bool privileged) {
  const auto perSecond =
      static_cast<double>(privileged ? limits.privilegedRequestsPerSecond : limits.requestsPerSecond);
  return {.perSecond = perSecond, .burst = perSecond};
}

void serveConnection(const std::shared_ptr<NSXPCListener::State>& state, NSXPCListener& listener,
                     std::unique_ptr<NSXPCConnection> connection) {
  std::shared_ptr<NSXPCListenerDelegate> delegate;
  {
    const std::lock_guard lock(state->mutex);
    delegate = state->delegate.lock();
  }
  try {
    connection->serve(listener, delegate.get());
  } catch (const std::exception&) {
    // Out of memory mid-connection: that connection ends, the service goes on.
  }
  bool wasLast = false;
  {
    const std::lock_guard lock(state->mutex);
    forgetConnection(*state, connection->socket(), connection->effectiveUserIdentifier());
    connection.reset();  // closes the socket while it can no longer be shut down by number
    wasLast = state->connectionSockets.empty();
    state->finished.push_back(std::this_thread::get_id());
    state->idle.notify_all();
  }
  // Memory that a burst of large messages left in the allocator's pools goes
  // back to the system once nobody is connected, so a quiet service is small.
  if (wasLast) (void)::malloc_trim(0);
}

}  // namespace

NSXPCListener::NSXPCListener(std::string machServiceName) : state_(std::make_shared<State>()) {
  state_->serviceName = std::move(machServiceName);
}

NSXPCListener::NSXPCListener(std::string machServiceName, posix::UniqueFd listeningSocket)
    : NSXPCListener(std::move(machServiceName)) {
  state_->listeningSocket = std::move(listeningSocket);
}

NSXPCListener::~NSXPCListener() { invalidate(); }

const std::string& NSXPCListener::serviceName() const { return state_->serviceName; }

void NSXPCListener::setDelegate(std::weak_ptr<NSXPCListenerDelegate> delegate) {
  const std::lock_guard lock(state_->mutex);
  state_->delegate = std::move(delegate);
}

void NSXPCListener::setPrivilegedPeerTest(PrivilegedPeerTest isPrivileged) {
  const std::lock_guard lock(state_->mutex);
  state_->isPrivileged = std::move(isPrivileged);
}

void NSXPCListener::setLimits(const NSXPCListenerLimits& limits) {
  const std::lock_guard lock(state_->mutex);
  state_->limits = limits;
}

std::optional<std::string> NSXPCListener::resume() {
  if (state_->acceptor.joinable()) return std::nullopt;
  if (auto problem = state_->limits.problem()) return problem;
  state_->buffers =
      std::make_shared<MessageBufferPool>(state_->limits.messagesInFlight, kMaxFrameSize,
                                          state_->limits.messagesPerUser, state_->limits.messagesInFlight / 4);
  // The report keeps a logger of its own: it may run as the budget is
  // destroyed with the listener, when the shared one may already be gone.
  state_->requests = std::make_shared<posix::UserBudget>([log = listenerLog()](uid_t uid, std::uint64_t refused) {
    log.notice("Told %{public}ld request(s) of user %{public}ld that the service is busy: over the user's request budget",
               refused, static_cast<std::int64_t>(uid));
  });
  if (!state_->listeningSocket) {
    if (auto problem = obtainListeningSocket(state_->serviceName, serviceSocketPath(state_->serviceName),
                                             state_->listeningSocket))
      return problem;
  }
  state_->wakeup.reset(::eventfd(0, EFD_CLOEXEC));
  if (!state_->wakeup) return "eventfd failed";

  state_->acceptor = std::thread([state = state_, this] {
    for (;;) {
      pollfd entries[2] = {{state->listeningSocket.get(), POLLIN, 0}, {state->wakeup.get(), POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (entries[1].revents != 0) return;
      if ((entries[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;  // the socket itself is broken
      posix::UniqueFd socket(::accept4(state->listeningSocket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!socket) {
        // Out of descriptors: wait a little and keep serving. A client that
        // gave up before being accepted is no reason to stop either.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED && errno != EPROTO && errno != EPERM) {
          return;
        }
        continue;
      }
      // Pinned before anything else, so that the caps count users as the kernel names them.
      auto connection = NSXPCConnection::fromAcceptedSocket(std::move(socket));
      if (!connection) continue;
      const uid_t uid = connection->effectiveUserIdentifier();
      const bool privileged = uid == 0 || (state->isPrivileged && state->isPrivileged(*connection));
      const posix::UserBudget::Rate rate = requestRate(state->limits, privileged);
      // A connection is a request too: the signature check it asks for is
      // the most costly thing a client can make the service do.
      if (!state->requests->spend(uid, rate)) {
        connection->sayBusy();
        continue;
      }
      std::vector<std::thread> done;
      {
        const std::lock_guard lock(state->mutex);
        done = state->takeFinished();
        if (!admitConnection(*state, uid, privileged)) {
          if (!state->stopping) connection->sayBusy();
          connection.reset();
        } else {
          const int connectionSocket = connection->socket();
          state->connectionSockets.insert(connectionSocket);
          connection->setServiceLimits(state->limits.idleTimeout, state->limits.sendTimeout, state->buffers);
          connection->setRequestBudget(state->requests, rate);
          connection->setPrivileged(privileged);
          try {
            state->threads.emplace_back(serveConnection, state, std::ref(*this), std::move(connection));
          } catch (const std::exception&) {
            // No thread to serve it (out of threads or memory): this one
            // connection is dropped, closed with its arguments, and the
            // service goes on.
            forgetConnection(*state, connectionSocket, uid);
          }
        }
      }
      for (auto& thread : done) thread.join();
    }
  });
  return std::nullopt;
}

void NSXPCListener::invalidate() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  if (state_->wakeup) {
    const std::uint64_t one = 1;
    (void)!::write(state_->wakeup.get(), &one, sizeof one);
  }
  if (state_->acceptor.joinable()) state_->acceptor.join();
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(state_->mutex);
    for (int socket : state_->connectionSockets) (void)::shutdown(socket, SHUT_RDWR);
    state_->idle.wait(lock, [&] { return state_->connectionSockets.empty(); });
    threads = std::move(state_->threads);
    state_->threads.clear();
    state_->finished.clear();
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace xpc
