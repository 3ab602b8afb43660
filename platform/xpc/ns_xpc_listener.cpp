#include "platform/xpc/ns_xpc_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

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
  bool stopping = false;
};

namespace {

void serveConnection(const std::shared_ptr<NSXPCListener::State>& state, NSXPCListener& listener,
                     std::unique_ptr<NSXPCConnection> connection) {
  std::shared_ptr<NSXPCListenerDelegate> delegate;
  {
    const std::lock_guard lock(state->mutex);
    delegate = state->delegate.lock();
  }
  connection->serve(listener, delegate.get());
  const std::lock_guard lock(state->mutex);
  state->connectionSockets.erase(connection->socket());
  connection.reset();  // closes the socket while it can no longer be shut down by number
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
      posix::UniqueFd socket(::accept4(state->listeningSocket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!socket) {
        // Out of descriptors or a client that gave up: wait a little, keep serving.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      const std::lock_guard lock(state->mutex);
      if (state->stopping || state->connectionSockets.size() >= kMaxConnections) continue;
      auto connection = NSXPCConnection::fromAcceptedSocket(std::move(socket));
      if (!connection) continue;
      state->connectionSockets.insert(connection->socket());
      std::thread(serveConnection, state, std::ref(*this), std::move(connection)).detach();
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
  std::unique_lock lock(state_->mutex);
  for (int socket : state_->connectionSockets) (void)::shutdown(socket, SHUT_RDWR);
  state_->idle.wait(lock, [&] { return state_->connectionSockets.empty(); });
}

}  // namespace xpc
