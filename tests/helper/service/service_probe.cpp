// A client of the helper for the end-to-end tests. The tests sign copies of
// it in different ways; what it prints shows how the helper treated it.
//
//   service_probe call SELECTOR ARGUMENTS_JSON [SELECTOR ARGUMENTS_JSON]...
//       one connection; prints "reply <json>" per reply, or "closed"
//   service_probe raw garbage|oversize
//       sends a packet that is not a message; prints "closed" or "reply"
//   service_probe handoff UNSIGNED_PROBE
//       hands its accepted connection to a child running UNSIGNED_PROBE
//       (send-on-fd), prints "child: ..." and then "parent: ..." for its own ping
//   service_probe send-on-fd FD
//       sends a ping on an inherited socket; prints "closed" or "reply"
//   service_probe hold [READY_FILE]
//       connects, creates READY_FILE, prints "accepted", then sends and reads
//       nothing until the helper closes the connection: prints "closed by the helper"
//   service_probe stall
//       sends pings and never reads a reply; prints "cut off" once the helper
//       gives up on it and closes the connection
//   service_probe load LIBRARY SELECTOR ARGUMENTS_JSON
//       loads the shared library LIBRARY into itself, then does as "call";
//       prints "cannot load" when the library does not load
//   service_probe load-removed LIBRARY SELECTOR ARGUMENTS_JSON
//       the same, removing LIBRARY's file once it is loaded
//   service_probe tamper dumpable|own-code|library-code SELECTOR ARGUMENTS_JSON
//       first makes itself dumpable again, or writes a byte of its own code
//       or of the C library's with the value it holds (the code runs as
//       before, but the page is no longer the file's), then does as "call"
//   service_probe flood COUNT PATHS LENGTH
//       sends COUNT removal requests of PATHS paths of LENGTH bytes that the
//       helper refuses, as fast as it answers, connecting again whenever it
//       closes; prints "served N busy M"
//   service_probe remove-loop SECONDS PATHS_JSON
//       sends removePaths with PATHS_JSON over and over for SECONDS (and
//       until the first reply, for a minute more at most), reading
//       each reply and connecting again whenever the helper closes or is
//       busy; prints "replies N stopped S busy B", S counting the replies
//       that say the request asked for more work than a user may have
//   service_probe flood-with COUNT PATH...
//       the same with the PATHs in every request
// Connecting prints "refused", "busy" or "unreachable" when that fails.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "helper/service/privileged_helper_protocol.h"
#include "platform/xpc/seqpacket_transport.h"
#include "platform/xpc/xpc_client_connection.h"
#include "tools/hostile-client/hostile_client.h"

extern char** environ;

namespace {

using xpc::XPCObject;

std::optional<xpc::XPCClientConnection> connectOrSay() {
  auto connected = xpc::XPCClientConnection::connect(mossgate::kHelperMachServiceName);
  if (auto* error = std::get_if<xpc::XPCClientError>(&connected)) {
    const bool refused = error->kind == xpc::XPCClientError::Kind::refused;
    std::puts(refused ? "refused" : error->kind == xpc::XPCClientError::Kind::busy ? "busy" : "unreachable");
    return std::nullopt;
  }
  return std::move(std::get<xpc::XPCClientConnection>(connected));
}

void printReply(const std::variant<XPCObject, xpc::XPCClientError>& answer) {
  if (const auto* reply = std::get_if<XPCObject>(&answer)) {
    std::printf("reply %s\n", reply->dump().c_str());
  } else {
    std::puts("closed");
  }
  std::fflush(stdout);
}

// What comes back after a packet sent on `socket`: a reply or the end.
void printAnswerTo(int socket, const xpc::Packet& packet) {
  if (!xpc::sendPacket(socket, packet)) {
    std::puts("closed");
    return;
  }
  const auto received = xpc::receivePacket(socket);
  std::puts(received.status == xpc::ReceivedPacket::Status::packet ? "reply" : "closed");
  std::fflush(stdout);
}

xpc::Packet pingPacket() {
  return *xpc::encodeMessage({{"id", 1}, {"selector", "pingWithReply:"}, {"arguments", XPCObject::array()}});
}

int call(int argc, char** argv) {
  auto connection = connectOrSay();
  if (!connection) return 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const XPCObject arguments = XPCObject::parse(argv[i + 1]);
    printReply(connection->sendMessage(argv[i], arguments));
  }
  return 0;
}

int raw(const std::string& kind) {
  auto connection = connectOrSay();
  if (!connection) return 0;
  xpc::Packet packet;
  if (kind == "garbage") packet = {0xff, 0xfe, 0x00, 0x42, 0x13};
  if (kind == "oversize") packet.assign(xpc::kMaxMessageSize + 1024, 0x40);
  printAnswerTo(connection->socket(), packet);
  return 0;
}

int handoff(const std::string& unsignedProbe) {
  auto connection = connectOrSay();
  if (!connection) return 0;
  const std::string fd = std::to_string(connection->socket());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The connection's socket is close-on-exec; the child gets a copy at the same number.
  posix_spawn_file_actions_adddup2(&actions, connection->socket(), connection->socket());
  char* childArgv[] = {const_cast<char*>(unsignedProbe.c_str()), const_cast<char*>("send-on-fd"),
                       const_cast<char*>(fd.c_str()), nullptr};
  std::fputs("child: ", stdout);
  std::fflush(stdout);
  pid_t child = 0;
  if (posix_spawn(&child, unsignedProbe.c_str(), &actions, nullptr, childArgv, environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  (void)waitpid(child, &status, 0);
  std::fputs("parent: ", stdout);
  printAnswerTo(connection->socket(), pingPacket());
  return 0;
}

// Until the helper closes its end (a hang-up), reading nothing. A helper
// that never does is reported after a minute rather than hanging the test.
void waitForHangUpAndSay(int socket, const char* closed) {
  pollfd entry{socket, 0, 0};
  const bool hungUp = ::poll(&entry, 1, 60'000) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0;
  std::puts(hungUp ? closed : "still open");
}

int hold(const char* readyFile) {
  auto connection = connectOrSay();
  if (!connection) return 0;
  // Said before the ready file appears: a test may kill the holder as soon
  // as it sees the file, and must still read what it said.
  std::puts("accepted");
  std::fflush(stdout);
  if (readyFile != nullptr) (void)::close(::open(readyFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  waitForHangUpAndSay(connection->socket(), "closed by the helper");
  return 0;
}

int stall() {
  auto connection = connectOrSay();
  if (!connection) return 0;
  const xpc::Packet ping = pingPacket();
  // Pings until the unread replies use up the helper's send buffer, so that
  // its send waits, and then the pings fill this socket's own buffer too.
  const timeval patience{2, 0};
  (void)::setsockopt(connection->socket(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  for (int i = 0; i < 100'000; ++i) {
    if (::send(connection->socket(), ping.data(), ping.size(), MSG_NOSIGNAL) < 0) break;
  }
  waitForHangUpAndSay(connection->socket(), "cut off");
  return 0;
}

int load(int argc, char** argv) {
  if (::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) == nullptr) {
    std::puts("cannot load");
    return 0;
  }
  // The arguments of "call" follow the library.
  return call(argc - 1, argv + 1);
}

int loadRemoved(int argc, char** argv) {
  if (::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) == nullptr || ::unlink(argv[2]) != 0) {
    std::puts("cannot load");
    return 0;
  }
  return call(argc - 1, argv + 1);
}

// Writes the byte at `code` with the value it holds, through a page made
// writable for the moment: the page becomes this process's private copy.
bool rewriteCodeAt(const void* code) {
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto* page = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(code) & ~(pageSize - 1));
  if (::mprotect(page, pageSize, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return false;
  volatile unsigned char* byte = page;
  *byte = *byte;
  return ::mprotect(page, pageSize, PROT_READ | PROT_EXEC) == 0;
}

int tamper(int argc, char** argv) {
  const std::string how = argv[2];
  bool done = false;
  if (how == "dumpable") done = ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
  if (how == "own-code") done = rewriteCodeAt(reinterpret_cast<const void*>(&raw));
  if (how == "library-code") done = rewriteCodeAt(reinterpret_cast<const void*>(&::getppid));
  if (!done) {
    std::puts("cannot tamper");
    return 0;
  }
  return call(argc - 1, argv + 1);
}

int flood(int count, size_t paths, size_t length) {
  const hostile::FloodOutcome outcome = hostile::floodWithRefusedRemovals(count, paths, length);
  std::printf("served %d busy %d\n", outcome.served, outcome.busy);
  return 0;
}

int removeLoop(double seconds, const char* pathsJson) {
  const XPCObject arguments = XPCObject::array({XPCObject::parse(pathsJson)});
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  int replies = 0;
  int stopped = 0;
  int busy = 0;
  // At least one reply however slow the helper is, up to a minute past the end.
  const auto goOn = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now < end || (replies == 0 && now < end + std::chrono::seconds(60));
  };
  while (goOn()) {
    auto connected = xpc::XPCClientConnection::connect(mossgate::kHelperMachServiceName);
    auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
    if (connection == nullptr) {
      ++busy;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    while (goOn()) {
      const auto answer = connection->sendMessage("removePaths:withReply:", arguments);
      const auto* reply = std::get_if<XPCObject>(&answer);
      if (reply == nullptr) break;
      ++replies;
      if (reply->size() == 3 && (*reply)[1].is_string() &&
          (*reply)[1].get<std::string>().find("more work than one user may have at once") != std::string::npos)
        ++stopped;
    }
  }
  std::printf("replies %d stopped %d busy %d\n", replies, stopped, busy);
  return 0;
}

int floodWith(int count, std::vector<std::string> paths) {
  const hostile::FloodOutcome outcome = hostile::floodWithRemovals(count, paths);
  std::printf("served %d busy %d\n", outcome.served, outcome.busy);
  return 0;
}

int sendOnFd(int fd) {
  printAnswerTo(fd, pingPacket());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "call") return call(argc, argv);
  if (mode == "raw" && argc == 3) return raw(argv[2]);
  if (mode == "handoff" && argc == 3) return handoff(argv[2]);
  if (mode == "send-on-fd" && argc == 3) return sendOnFd(std::stoi(argv[2]));
  if (mode == "hold" && argc <= 3) return hold(argc == 3 ? argv[2] : nullptr);
  if (mode == "stall" && argc == 2) return stall();
  if (mode == "load" && argc >= 3) return load(argc, argv);
  if (mode == "remove-loop" && argc == 4) return removeLoop(std::stod(argv[2]), argv[3]);
  if (mode == "load-removed" && argc >= 3) return loadRemoved(argc, argv);
  if (mode == "tamper" && argc >= 3) return tamper(argc, argv);
  if (mode == "flood" && argc == 5) return flood(std::stoi(argv[2]), std::stoul(argv[3]), std::stoul(argv[4]));
  if (mode == "flood-with" && argc >= 4) return floodWith(std::stoi(argv[2]), {argv + 3, argv + argc});
  return 2;
}
