#pragma once

// Stand-in for NSXPCListener and NSXPCListenerDelegate.
//
// The runtime side: resume() starts a thread that accepts connections; each
// connection then gets a thread of its own, on which the delegate decides
// and, if it accepted, the connection's messages are handled one after
// another. Different connections run at the same time. The listener holds
// its delegate weakly: whoever set it keeps it alive.
//
// No user can lock others out: each user has a cap on open connections and a
// budget of requests per second (each connection and each message is one);
// past either, the client is told the service is busy. The last few places
// and a budget of their own belong to privileged peers (root, and whoever
// the privileged-peer test names), so that they are served whatever
// unprivileged users do. Messages in memory are shared out the same way: a
// share for each user, and a quarter of them for privileged peers alone.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ns_object.h"
#include "platform/posix/unique_fd.h"
#include "platform/xpc/ns_xpc_connection.h"

namespace xpc {

class NSXPCListener;

class NSXPCListenerDelegate : public foundation::NSObject {
 public:
  // listener:shouldAcceptNewConnection:. To accept, configure the connection
  // (exported interface and object), resume it and return true.
  [[nodiscard]] virtual bool listenerShouldAcceptNewConnection(NSXPCListener& listener,
                                                               NSXPCConnection& newConnection) = 0;
};

// How much a listener serves at once and how long it waits on a client. A
// client over a connection cap is told the service is busy and closed.
struct NSXPCListenerLimits {
  size_t maxConnections = 256;        // open at once, all users together
  size_t maxConnectionsPerUser = 4;   // open at once for one user other than root
  size_t reservedConnections = 0;     // of maxConnections, open only to privileged peers
  size_t requestsPerSecond = 20;      // connections and messages of one user, on average and at once
  size_t privilegedRequestsPerSecond = 500;  // the same for each privileged peer's user
  std::chrono::milliseconds idleTimeout{30'000};  // an accepted connection that sends nothing this long is closed
  std::chrono::milliseconds sendTimeout{10'000};  // a reply the client does not take this long ends the connection
  size_t messagesInFlight = 16;       // messages held in memory at once; more wait in their socket queues
  // Of those, held at once by one user other than a privileged peer. A
  // quarter of them is kept for privileged peers alone.
  size_t messagesPerUser = 1;

  // Why these limits cannot work, if they cannot (a zero cap or timeout, no
  // place left for unprivileged users).
  [[nodiscard]] std::optional<std::string> problem() const;
};

class NSXPCListener {
 public:
  // The default cap on open connections.
  static constexpr size_t kMaxConnections = NSXPCListenerLimits{}.maxConnections;

  // initWithMachServiceName:. The socket is the activated one, or one made
  // in the default bootstrap directory (see obtainListeningSocket).
  explicit NSXPCListener(std::string machServiceName);
  // Serves an already listening socket instead.
  NSXPCListener(std::string machServiceName, posix::UniqueFd listeningSocket);
  ~NSXPCListener();
  NSXPCListener(const NSXPCListener&) = delete;
  NSXPCListener& operator=(const NSXPCListener&) = delete;

  void setDelegate(std::weak_ptr<NSXPCListenerDelegate> delegate);
  // Who may take the reserved places and spends from the privileged request
  // budget; root only, unless set before resume().
  using PrivilegedPeerTest = std::function<bool(const NSXPCConnection& connection)>;
  void setPrivilegedPeerTest(PrivilegedPeerTest isPrivileged);
  // Before resume(); the defaults otherwise.
  void setLimits(const NSXPCListenerLimits& limits);
  // Starts accepting. Returns why it cannot, if it cannot (no socket).
  [[nodiscard]] std::optional<std::string> resume();
  // Stops accepting, ends every connection and waits until their threads are done.
  void invalidate();

  [[nodiscard]] const std::string& serviceName() const;

  struct State;  // shared with the runtime's threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace xpc
