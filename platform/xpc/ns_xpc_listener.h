#pragma once

// Stand-in for NSXPCListener and NSXPCListenerDelegate.
//
// The runtime side: resume() starts a thread that accepts connections; each
// connection then gets a thread of its own, on which the delegate decides
// and, if it accepted, the connection's messages are handled one after
// another. Different connections run at the same time. The listener holds
// its delegate weakly: whoever set it keeps it alive.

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

class NSXPCListener {
 public:
  // At most this many connections are open at once; more are closed on arrival.
  static constexpr size_t kMaxConnections = 256;

  // initWithMachServiceName:. The socket is the activated one, or one made
  // in the default bootstrap directory (see obtainListeningSocket).
  explicit NSXPCListener(std::string machServiceName);
  // Serves an already listening socket instead.
  NSXPCListener(std::string machServiceName, posix::UniqueFd listeningSocket);
  ~NSXPCListener();
  NSXPCListener(const NSXPCListener&) = delete;
  NSXPCListener& operator=(const NSXPCListener&) = delete;

  void setDelegate(std::weak_ptr<NSXPCListenerDelegate> delegate);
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
