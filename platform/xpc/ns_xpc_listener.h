#pragma once

// Stand-in for NSXPCListener and NSXPCListenerDelegate.
//
// The runtime side: resume() starts a thread that accepts connections; each
// connection then gets a thread of its own, on which the delegate decides
// and, if it accepted, the connection's messages are handled one after
// another. Different connections run at the same time. The listener holds
// its delegate weakly: whoever set it keeps it alive.

#include <chrono>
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
  std::chrono::milliseconds idleTimeout{30'000};  // an accepted connection that sends nothing this long is closed
  std::chrono::milliseconds sendTimeout{10'000};  // a reply the client does not take this long ends the connection
  size_t messagesInFlight = 16;       // messages held in memory at once; more wait in their socket queues

  // Why these limits cannot work, if they cannot (a zero cap or timeout).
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
