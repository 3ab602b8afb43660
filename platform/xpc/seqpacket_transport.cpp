/*
 * Sets up Unix sequenced-packet sockets for both ends and moves single packets over them, together
 * with the sender's process id. A service calls obtainListeningSocket, which falls back to
 * createListeningSocket when no socket was handed over; a client resolves its path and calls
 * connectToSocket. After that both ends use sendPacket and receivePacket, the latter a copying
 * wrapper around receivePacketInto. Setup functions return a reason on failure, the others false,
 * an empty descriptor or a status.
 */
#include "platform/xpc/seqpacket_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace xpc {

namespace {

// Call it right after the failed call: it reads errno, which a later call may overwrite.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero: with the 108 bytes Linux gives sun_path,
  // 107 characters fit and 108 do not. An empty path would leave a leading zero byte, which Linux
  // takes for an abstract address instead of a file.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Each packet then carries its sender's credentials.
bool passCredentials(int socket) {
  const int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

}  // namespace

std::string serviceSocketPath(std::string_view serviceName) {
  return std::string(kDefaultBootstrapDirectory) + "/" + std::string(serviceName);
}

std::string clientServiceSocketPath(std::string_view serviceName) {
  const char* directory = std::getenv(kBootstrapDirectoryVariable);
  // An empty variable counts as unset; used as it is, it would put the socket directly under the
  // root directory.
  if (directory == nullptr || *directory == '\0') return serviceSocketPath(serviceName);
  return std::string(directory) + "/" + std::string(serviceName);
}

std::optional<std::string> obtainListeningSocket(std::string_view serviceName, const std::string& socketPath,
                                                 posix::UniqueFd& socket) {
  char** names = nullptr;
  // Unsetting the environment keeps child processes from claiming the same descriptors, and makes
  // a second call in this process find none. A negative count means an error, which std::max turns
  // into an empty loop and so into a newly created socket.
  const int count = sd_listen_fds_with_names(/*unset_environment=*/1, &names);
  std::optional<int> chosen;
  for (int i = 0; i < std::max(count, 0); ++i) {
    const int fd = SD_LISTEN_FDS_START + i;
    const bool named = names != nullptr && serviceName == names[i];
    // A lone descriptor is taken without a matching name only if it has no name of its own, which
    // systemd reports as "unknown". With descriptors 3 named "other" and 4 named after the
    // service, 3 is closed and 4 chosen; a lone 3 named "other" is closed too.
    const bool onlyOne = count == 1 && (names == nullptr || std::strcmp(names[i], "unknown") == 0);
    if (!chosen && (named || onlyOne)) {
      chosen = fd;
    } else {
      (void)::close(fd);  // not ours to serve
    }
  }
  // The array and each string in it were allocated by sd_listen_fds_with_names and belong to the
  // caller.
  if (names != nullptr) {
    for (int i = 0; i < std::max(count, 0); ++i) std::free(names[i]);
    std::free(names);
  }
  if (!chosen) return createListeningSocket(socketPath, socket);
  socket.reset(*chosen);
  // Zero means another kind of socket and a negative value an error; both are refused. The null
  // path leaves the address it is bound to unchecked.
  if (sd_is_socket_unix(socket.get(), SOCK_SEQPACKET, /*listening=*/1, nullptr, 0) <= 0)
    return "the activated socket is not a listening Unix sequenced-packet socket";
  (void)::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
  if (!passCredentials(socket.get())) return failure("SO_PASSCRED");
  return std::nullopt;
}

std::optional<std::string> createListeningSocket(const std::string& socketPath, posix::UniqueFd& socket) {
  const auto address = socketAddress(socketPath);
  if (!address) return "socket path too long: " + socketPath;
  // "/run/mossgate/name" gives "/run/mossgate", while "/name" gives an empty string and skips
  // mkdir. Only the last level is created, so its parent must exist.
  const std::string directory = socketPath.substr(0, socketPath.rfind('/'));
  if (!directory.empty() && ::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
    return failure("create " + directory);

  socket.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!socket) return failure("socket");
  struct stat existing {};
  // bind fails if the file exists, so an old socket has to go first. lstat does not follow links:
  // a symbolic link, like a regular file, is refused and left in place.
  if (::lstat(socketPath.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return socketPath + " exists and is not a socket";
    (void)::unlink(socketPath.c_str());  // a stale socket of an earlier run
  }
  // The socket file is created with 0666 so that every local user can reach
  // the service; who gets an answer is decided per connection.
  const mode_t previous = ::umask(0111);
  // The umask belongs to the whole process, so it is put back before the result is checked, on
  // failure as well. umask cannot fail, which leaves bind's errno intact for failure().
  const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  (void)::umask(previous);
  if (bound != 0) return failure("bind " + socketPath);
  // Set before listen, so that no client can connect while the option is still off.
  if (!passCredentials(socket.get())) return failure("SO_PASSCRED");
  if (::listen(socket.get(), SOMAXCONN) != 0) return failure("listen " + socketPath);
  return std::nullopt;
}

posix::UniqueFd connectToSocket(const std::string& socketPath) {
  const auto address = socketAddress(socketPath);
  if (!address) return {};
  posix::UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!socket) return {};
  int result;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {};
  return socket;
}

bool sendPacket(int socket, std::span<const std::uint8_t> bytes) {
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process. With a limit from setSendTimeout, a send that runs out of time also returns -1
    // and so gives false.
    sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

ReceivedPacketView receivePacketInto(int socket, std::span<std::uint8_t> buffer) {
  ReceivedPacketView received;
  // The extra byte is what exposes an oversized packet. A smaller buffer yields `failed` without
  // reading from the socket.
  if (buffer.size() <= kMaxMessageSize) return received;
  iovec vector{buffer.data(), buffer.size()};
  // Room for one set of credentials and eight descriptors; the alignment is needed because the
  // CMSG macros read cmsghdr structures in place.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 8)];
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);

  // Descriptors are never part of this protocol; close any that came along.
  for (cmsghdr* message = CMSG_FIRSTHDR(&header); message != nullptr; message = CMSG_NXTHDR(&header, message)) {
    if (message->cmsg_level != SOL_SOCKET) continue;
    if (message->cmsg_type == SCM_CREDENTIALS && message->cmsg_len == CMSG_LEN(sizeof(ucred))) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(message), sizeof credentials);
      received.senderPid = credentials.pid;
    } else if (message->cmsg_type == SCM_RIGHTS) {
      // The length includes the header: on a 64-bit system 24 bytes less CMSG_LEN(0), which is 16,
      // leave 8, so two descriptors.
      const size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(message) + i * sizeof(int), sizeof fd);
        (void)::close(fd);
      }
    }
  }
  if (got < 0) {
    received.status = errno == ECONNRESET ? ReceivedPacket::Status::closed : ReceivedPacket::Status::failed;
  } else if (got == 0) {
    // An empty packet also reads as zero bytes and is therefore reported as closed.
    received.status = ReceivedPacket::Status::closed;
  } else if ((header.msg_flags & MSG_TRUNC) != 0 || static_cast<size_t>(got) > kMaxMessageSize) {
    // MSG_TRUNC catches packets larger than the buffer; the size test catches one that fits the
    // buffer but exceeds the limit, such as kMaxMessageSize + 1 bytes. `bytes` stays empty either
    // way.
    received.status = ReceivedPacket::Status::tooLarge;
  } else {
    received.status = ReceivedPacket::Status::packet;
    received.bytes = buffer.first(static_cast<size_t>(got));
  }
  return received;
}

ReceivedPacket receivePacket(int socket) {
  // One buffer per thread, allocated once and never cleared: the kernel
  // writes only as many bytes as the packet has, so only those pages are
  // ever touched, and a message costs no allocation of the full limit.
  constexpr size_t kBufferSize = kMaxMessageSize + 1;
  thread_local const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBufferSize]);
  const ReceivedPacketView view = receivePacketInto(socket, {buffer.get(), kBufferSize});
  ReceivedPacket received;
  received.status = view.status;
  received.senderPid = view.senderPid;
  // Copied because the next receive on this thread overwrites the buffer.
  received.bytes.assign(view.bytes.begin(), view.bytes.end());
  return received;
}

bool waitForInput(int socket, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Measured against a fixed deadline, so signals do not prolong the wait: 500 ms interrupted
    // after 200 goes on for 300. The clamp matters once the deadline has passed, since poll waits
    // for ever on a negative timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{socket, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX)));
    // Hang-ups and socket errors also make poll return a positive count; the receive that follows
    // tells them apart.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool setSendTimeout(int socket, std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // 1500 ms becomes 1 second and 500000 microseconds. The kernel takes a zero timeout as no limit.
  const timeval limit{static_cast<time_t>(seconds.count()),
                      static_cast<suseconds_t>(std::chrono::microseconds(timeout - seconds).count())};
  return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool hasPendingInput(int socket) {
  pollfd entry{socket, POLLIN, 0};
  // A poll error, -1, counts as pending too, so the caller goes on to a receive.
  return ::poll(&entry, 1, 0) != 0;
}

}  // namespace xpc
