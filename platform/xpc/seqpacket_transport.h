#pragma once

// The transport under the XPC stand-in: Unix-domain SOCK_SEQPACKET sockets,
// one packet per message, so message boundaries come from the kernel. A
// Mach-service name maps to a socket file of that name in a bootstrap
// directory.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "platform/xpc/xpc_wire_format.h"

namespace xpc {

// Where services live when nothing else is said.
inline constexpr std::string_view kDefaultBootstrapDirectory = "/run/mossgate";
// Clients (never the helper) look in this directory instead, when it is set.
inline constexpr const char* kBootstrapDirectoryVariable = "MOSSGATE_BOOTSTRAP_DIR";

// The socket of a service in the default bootstrap directory.
[[nodiscard]] std::string serviceSocketPath(std::string_view serviceName);
// The socket a client connects to: MOSSGATE_BOOTSTRAP_DIR when set, else the default.
[[nodiscard]] std::string clientServiceSocketPath(std::string_view serviceName);

// The listening socket of a service: the one handed over by socket
// activation (LISTEN_FDS, named after the service or the only one), or else
// a new one at `socketPath`, reachable by every local user. Returns why it
// failed, if it did.
[[nodiscard]] std::optional<std::string> obtainListeningSocket(std::string_view serviceName,
                                                               const std::string& socketPath, posix::UniqueFd& socket);

// A new listening socket at `socketPath`, replacing a stale socket file there.
[[nodiscard]] std::optional<std::string> createListeningSocket(const std::string& socketPath,
                                                               posix::UniqueFd& socket);

[[nodiscard]] posix::UniqueFd connectToSocket(const std::string& socketPath);

// Sends one packet; false when the peer is gone or the packet is too large.
[[nodiscard]] bool sendPacket(int socket, std::span<const std::uint8_t> bytes);

struct ReceivedPacket {
  enum class Status {
    packet,     // `bytes` holds one whole packet
    closed,     // the peer closed its end
    tooLarge,   // the packet exceeded kMaxMessageSize; its bytes are gone
    failed,     // the socket failed
  } status = Status::failed;
  Packet bytes;
  // The sending process as the kernel saw it, from SCM_CREDENTIALS (needs
  // SO_PASSCRED on the receiving socket); 0 when no credentials came along.
  pid_t senderPid = 0;
};

// Receives one packet into this thread's buffer of kMaxMessageSize + 1
// bytes: a larger packet is cut by the kernel and reported, never allocated.
[[nodiscard]] ReceivedPacket receivePacket(int socket);

// The same into a buffer of the caller's (at least kMaxMessageSize + 1
// bytes); `bytes` lies inside that buffer and no packet is copied.
struct ReceivedPacketView {
  ReceivedPacket::Status status = ReceivedPacket::Status::failed;
  std::span<const std::uint8_t> bytes;
  pid_t senderPid = 0;
};
[[nodiscard]] ReceivedPacketView receivePacketInto(int socket, std::span<std::uint8_t> buffer);

// Waits until a packet or an end of file is waiting; false after `timeout`
// with nothing, or when the socket failed.
[[nodiscard]] bool waitForInput(int socket, std::chrono::milliseconds timeout);

// A send that cannot complete within `timeout` (the peer does not read)
// fails instead of waiting for ever.
[[nodiscard]] bool setSendTimeout(int socket, std::chrono::milliseconds timeout);

// True when a packet or an end of file is already waiting.
[[nodiscard]] bool hasPendingInput(int socket);

}  // namespace xpc
