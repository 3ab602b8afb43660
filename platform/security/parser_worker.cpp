#include "platform/security/parser_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/pidfd.h"

namespace security {

namespace {

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: the thread that starts spares may read it as the process exits.
ParserWorkerSettings& currentSettings() {
  static auto* settings = new ParserWorkerSettings;
  return *settings;
}

// The worker is installed, and built, beside the program that starts it.
std::string besideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / "MossgateHelperWorker").string();
}

bool sendSignal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

struct SpareWorkers {
  std::mutex mutex;
  std::condition_variable wanted;
  std::vector<ParserWorker> ready;
  bool starterRunning = false;
};

SpareWorkers& spares() {
  static auto* pool = new SpareWorkers;  // never destroyed: its workers end with the process
  return *pool;
}

}  // namespace

void setParserWorkerSettings(ParserWorkerSettings settings) {
  {
    const std::lock_guard lock(settingsMutex());
    currentSettings() = std::move(settings);
  }
  // Spares started before run as what was set then: they go.
  std::vector<ParserWorker> stale;
  SpareWorkers& pool = spares();
  const std::lock_guard lock(pool.mutex);
  stale.swap(pool.ready);
  pool.wanted.notify_one();
}

ParserWorkerSettings parserWorkerSettings() {
  const std::lock_guard lock(settingsMutex());
  ParserWorkerSettings& settings = currentSettings();
  if (settings.executable.empty()) settings.executable = besideThisProgram();
  return settings;
}

std::optional<ParserWorker> ParserWorker::start() {
  SpareWorkers& pool = spares();
  {
    const std::lock_guard lock(pool.mutex);
    while (!pool.ready.empty()) {
      ParserWorker taken = std::move(pool.ready.back());
      pool.ready.pop_back();
      if (taken.hasExited()) continue;  // a spare that died waiting is of no use
      pool.wanted.notify_one();
      return taken;
    }
  }
  startSpares();
  return spawn();
}

// One thread of the monitor starts every spare, so that neither a new
// connection nor the end of one waits for a worker to start. It lives as
// long as the process.
void ParserWorker::startSpares() {
  SpareWorkers& pool = spares();
  const std::lock_guard lock(pool.mutex);
  if (pool.starterRunning) {
    pool.wanted.notify_one();
    return;
  }
  try {
    std::thread([&pool] {
      std::unique_lock held(pool.mutex);
      for (;;) {
        pool.wanted.wait(held, [&pool] { return pool.ready.size() < kSpareWorkers; });
        held.unlock();
        std::optional<ParserWorker> started = spawn();
        held.lock();
        if (started) {
          pool.ready.push_back(std::move(*started));
        } else {
          // Cannot start one now (out of processes or memory): connections
          // start their own meanwhile; try again after a while.
          pool.wanted.wait_for(held, std::chrono::seconds(1));
        }
      }
    }).detach();
    pool.starterRunning = true;
  } catch (const std::system_error&) {
    // No thread: connections start their own workers.
  }
}

bool ParserWorker::hasExited() const { return !pidfd_ || !posix::pidfdIsRunning(pidfd_.get()); }

std::optional<ParserWorker> ParserWorker::spawn() {
  const ParserWorkerSettings settings = parserWorkerSettings();
  if (settings.uid == 0 || settings.gid == 0 || settings.executable.empty()) return std::nullopt;
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  posix::UniqueFd ours(pair[0]);
  const posix::UniqueFd theirs(pair[1]);
  // A packet may be as long as the sender's buffer allows: room for the
  // longest request and the longest answer (the kernel doubles what is asked,
  // up to what the system allows).
  const int room = kMaxPacketSize;
  if (::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room) != 0 ||
      ::setsockopt(theirs.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room) != 0)
    return std::nullopt;

  // The child gets its end at a fixed number and nothing else of ours: every
  // other descriptor of the monitor is close-on-exec, and the worker closes
  // whatever it inherited anyway before it reads a byte.
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  const bool arranged = ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), kSocketDescriptor) == 0 &&
                        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
  const std::string uid = "--uid=" + std::to_string(settings.uid);
  const std::string gid = "--gid=" + std::to_string(settings.gid);
  char* const argv[] = {const_cast<char*>("MossgateHelperWorker"), const_cast<char*>(uid.c_str()),
                        const_cast<char*>(gid.c_str()), nullptr};
  char* const noEnvironment[] = {nullptr};
  pid_t pid = 0;
  const int spawned =
      arranged ? ::posix_spawn(&pid, settings.executable.c_str(), &actions, nullptr, argv, noEnvironment) : EINVAL;
  (void)::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  // Our own child: its number cannot be reused before we wait for it.
  posix::UniqueFd pidfd = posix::pidfdOpen(pid);
  if (!pidfd) {
    (void)::kill(pid, SIGKILL);
    (void)::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return ParserWorker(std::move(ours), std::move(pidfd), pid, true);
}

std::optional<ParserWorker> ParserWorker::borrow(int socket, int pidfd) {
  posix::UniqueFd socketCopy(::fcntl(socket, F_DUPFD_CLOEXEC, 0));
  posix::UniqueFd pidfdCopy(::fcntl(pidfd, F_DUPFD_CLOEXEC, 0));
  if (!socketCopy || !pidfdCopy) return std::nullopt;
  return ParserWorker(std::move(socketCopy), std::move(pidfdCopy), 0, false);
}

ParserWorker& ParserWorker::operator=(ParserWorker&& other) noexcept {
  if (this != &other) {
    end();
    socket_ = std::move(other.socket_);
    pidfd_ = std::move(other.pidfd_);
    pid_ = other.pid_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

ParserWorker::~ParserWorker() { end(); }

void ParserWorker::end() {
  if (!owned_ || !pidfd_) return;
  owned_ = false;
  // Its socket first: a worker ends on its own when the monitor's end
  // closes, so even one the signal cannot reach (no CAP_KILL) is not
  // waited for in vain; one that hangs anyway is left to the service's end.
  socket_.reset();
  kill();
  pollfd exited{pidfd_.get(), POLLIN, 0};
  if (::poll(&exited, 1, static_cast<int>(kEndTimeout.count())) != 1) return;
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0 &&
         errno == EINTR) {
  }
}

void ParserWorker::kill() const {
  if (pidfd_) (void)sendSignal(pidfd_.get(), SIGKILL);
}

bool ParserWorker::send(std::span<const std::uint8_t> bytes, std::span<const int> descriptors,
                        std::span<const std::uint8_t> more) const {
  iovec parts[2] = {{const_cast<std::uint8_t*>(bytes.data()), bytes.size()},
                    {const_cast<std::uint8_t*>(more.data()), more.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  std::vector<std::uint8_t> control;
  if (!descriptors.empty()) {
    control.resize(CMSG_SPACE(descriptors.size_bytes()));
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr) return false;
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(descriptors.size_bytes());
    std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size_bytes());
  }
  for (;;) {
    const ssize_t sent = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<size_t>(sent) == bytes.size() + more.size();
    if (errno != EINTR) return false;
  }
}

ParserWorker::Received ParserWorker::receive(std::span<std::uint8_t> buffer,
                                             std::span<const pollfd> abandonWhen) const {
  std::array<pollfd, 4> entries{};
  if (abandonWhen.size() > entries.size() - 1) return {};
  entries[0] = {socket_.get(), POLLIN, 0};
  for (size_t i = 0; i < abandonWhen.size(); ++i) entries[i + 1] = {abandonWhen[i].fd, abandonWhen[i].events, 0};
  const auto count = static_cast<nfds_t>(1 + abandonWhen.size());
  for (;;) {
    const int ready = ::poll(entries.data(), count, static_cast<int>(kAnswerTimeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {};
    if (ready == 0) {
      kill();
      return {Outcome::timedOut, {}};
    }
    break;
  }
  for (nfds_t i = 1; i < count; ++i) {
    if (entries[i].revents != 0) {
      kill();
      return {Outcome::abandoned, {}};
    }
  }
  // No descriptors are taken from the worker: without room for them, the
  // kernel drops any it tried to pass. MSG_TRUNC says how long it really was.
  const ssize_t got = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (got <= 0 || static_cast<size_t>(got) > buffer.size()) {
    kill();
    return {};
  }
  return {Outcome::packet, buffer.first(static_cast<size_t>(got))};
}

}  // namespace security
