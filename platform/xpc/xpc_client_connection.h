#pragma once

// The client end of a connection to a service (what the companion app's
// NSXPCConnection with a Mach-service name does): connect, wait to hear that
// the service accepted this process, then send messages and wait for each
// reply in turn.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/posix/unique_fd.h"
#include "platform/xpc/xpc_wire_format.h"

namespace xpc {

struct XPCClientError {
  enum class Kind {
    unreachable,  // no service listens at the socket
    refused,      // the service closed the connection without accepting it
    busy,         // the service serves too many connections or requests of this user now; try again later
    interrupted,  // the service closed the connection while a reply was due
    tooLarge,     // the message exceeds the size limit; nothing was sent
    protocol,     // the service sent something that is not a reply
  } kind;
  std::string description;
};

class XPCClientConnection {
 public:
  // Connects to the service's socket (see clientServiceSocketPath) and waits
  // until it accepts or refuses this process.
  [[nodiscard]] static std::variant<XPCClientConnection, XPCClientError> connect(std::string_view serviceName);
  // The same for a socket path.
  [[nodiscard]] static std::variant<XPCClientConnection, XPCClientError> connectToPath(const std::string& socketPath);

  // Sends one message and waits for its reply arguments.
  [[nodiscard]] std::variant<XPCObject, XPCClientError> sendMessage(std::string_view selector, XPCObject arguments);

  [[nodiscard]] int socket() const { return socket_.get(); }

 private:
  explicit XPCClientConnection(posix::UniqueFd socket) : socket_(std::move(socket)) {}

  posix::UniqueFd socket_;
  std::uint64_t nextMessageId_ = 1;
};

}  // namespace xpc
