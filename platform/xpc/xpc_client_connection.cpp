/*
 * Opens a connection, waits for the service's greeting and then trades one request for one reply
 * at a time on the same socket. connect only resolves the name for connectToPath, which hands out
 * a connection object once the greeting says accepted. sendMessage blocks until a packet or the
 * end of the connection arrives, and uses the socket and the id counter without a lock, so calls
 * on one connection must not overlap.
 */
#include "platform/xpc/xpc_client_connection.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/xpc/seqpacket_transport.h"

namespace xpc {

std::variant<XPCClientConnection, XPCClientError> XPCClientConnection::connect(std::string_view serviceName) {
  return connectToPath(clientServiceSocketPath(serviceName));
}

std::variant<XPCClientConnection, XPCClientError> XPCClientConnection::connectToPath(const std::string& socketPath) {
  posix::UniqueFd socket = connectToSocket(socketPath);
  if (!socket) {
    return XPCClientError{XPCClientError::Kind::unreachable,
                          "cannot reach the helper at " + socketPath + ": " + std::strerror(errno)};
  }
  // The service speaks first; reading its greeting here keeps it from being taken for the first
  // reply.
  const ReceivedPacket received = receivePacket(socket.get());
  const auto message =
      received.status == ReceivedPacket::Status::packet ? decodeMessage(received.bytes) : std::nullopt;
  // Tested before acceptance, as a busy greeting without `accepted` would otherwise count as
  // refused. is_object comes first because value() throws on other types.
  if (message && message->is_object() && message->value("busy", false) == true)
    return XPCClientError{XPCClientError::Kind::busy, "the helper is busy, try again"};
  if (!message || !message->is_object() || message->value("accepted", false) != true)
    return XPCClientError{XPCClientError::Kind::refused, "the helper refused the connection"};
  return XPCClientConnection(std::move(socket));
}

std::variant<XPCObject, XPCClientError> XPCClientConnection::sendMessage(std::string_view selector,
                                                                          XPCObject arguments) {
  // The id is used up even when encoding or sending fails, so a later request does not repeat it.
  const std::uint64_t id = nextMessageId_++;
  const auto packet =
      encodeMessage({{"id", id}, {"selector", std::string(selector)}, {"arguments", std::move(arguments)}});
  if (!packet) {
    return XPCClientError{XPCClientError::Kind::tooLarge,
                          "the request is larger than " + std::to_string(kMaxMessageSize) + " bytes"};
  }
  if (!sendPacket(socket_.get(), *packet))
    return XPCClientError{XPCClientError::Kind::interrupted, "the helper closed the connection"};
  const ReceivedPacket received = receivePacket(socket_.get());
  if (received.status != ReceivedPacket::Status::packet)
    return XPCClientError{XPCClientError::Kind::interrupted, "the helper closed the connection without a reply"};
  auto message = decodeMessage(received.bytes);
  // Comes before the id check, so a busy answer need not carry an id.
  if (message && message->is_object() && message->value("busy", false) == true)
    return XPCClientError{XPCClientError::Kind::busy, "the helper is busy, try again"};
  // A missing id reads as 0, which does not match because ids start at 1. contains() has to
  // precede the lookup of `reply`, which would otherwise insert a null.
  if (!message || !message->is_object() || message->value("id", std::uint64_t{0}) != id || !message->contains("reply") ||
      !(*message)["reply"].is_array())
    return XPCClientError{XPCClientError::Kind::protocol, "the helper sent something that is not a reply"};
  return std::move((*message)["reply"]);
}

}  // namespace xpc
