#include "platform/xpc/ns_xpc_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/xpc/seqpacket_transport.h"

namespace xpc {

struct NSXPCListener::State {
  std::string serviceName;
  posix::UniqueFd listeningSocket;
  posix::UniqueFd wakeup;  // an eventfd that ends the accept loop
  std::thread acceptor;

  std::mutex mutex;
  std::condition_variable idle;
  std::weak_ptr<NSXPCListenerDelegate> delegate;
  std::set<int> connectionSockets;  // open connections, for invalidate()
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
  const std::lock_guard lock(state->mutex);
  state->connectionSockets.erase(connection->socket());
  connection.reset();  // closes the socket while it can no longer be shut down by number
  state->finished.push_back(std::this_thread::get_id());
  state->idle.notify_all();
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

std::optional<std::string> NSXPCListener::resume() {
  if (state_->acceptor.joinable()) return std::nullopt;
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
      std::vector<std::thread> done;
      {
        const std::lock_guard lock(state->mutex);
        done = state->takeFinished();
        auto connection = state->stopping || state->connectionSockets.size() >= kMaxConnections
                              ? nullptr
                              : NSXPCConnection::fromAcceptedSocket(std::move(socket));
        if (connection) {
          const int connectionSocket = connection->socket();
          state->connectionSockets.insert(connectionSocket);
          try {
            state->threads.emplace_back(serveConnection, state, std::ref(*this), std::move(connection));
          } catch (const std::exception&) {
            // No thread to serve it (out of threads or memory): this one
            // connection is dropped, closed with its arguments, and the
            // service goes on.
            state->connectionSockets.erase(connectionSocket);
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
