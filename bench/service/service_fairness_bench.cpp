// MossgateHelper under a flood of costly removals from many users: how
// promptly root and another user are answered meanwhile, how much CPU the
// flood costs the helper, how many threads it reaches and how soon it is
// quiet once the clients hang up; and the CPU of one small request that
// names a folder of deep chains a hundred times. The real helper runs by
// socket activation in a private root (needs root); the clients are threads
// of this process, signed as "app.Mossgate", each switched alone to its user
// (the raw setresuid system call).
//
//   build/bin/service_fairness_bench [--helper=PATH] [--seconds=N] [--log=FILE] [--flood-only]
//                              [helper setting]...
//
// --helper runs another build of the helper (an older one, for a before and
// after); settings go to the helper as they are.
//
// 1. One request of about 1.5 KB: a folder holding 20 chains of 515 nested
//    folders (10 301 entries, refused past depth 512), named 100 times.
// 2. The flood: 8 users, each with 4 connections that send, again and again,
//    the costliest request that fits a message: their chains, a folder of
//    files that are not theirs (refused), a big flat folder, each named over
//    and over and nested. Meanwhile root and another user connect and ping.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/service/bench_helper_process.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/xpc/seqpacket_transport.h"
#include "platform/xpc/xpc_client_connection.h"
#include "tools/sandbox/private_root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using xpc::XPCObject;

constexpr uid_t kFirstFlooder = 4301;
constexpr int kFlooders = 8;
constexpr int kConnectionsEach = 4;
constexpr uid_t kBystander = 4320;
constexpr uid_t kChainOwner = 4330;
constexpr int kChains = 20;
constexpr int kChainDepth = 515;
constexpr int kRefusedFiles = 5'000;
constexpr int kFlatFiles = 20'000;
constexpr auto kPingPatience = std::chrono::seconds(30);
constexpr double kQuietPatience = 30;
const fs::path kRun = "/tmp/service-fairness-bench/run";
const fs::path kTrees = "/tmp/fair";

// Switches the calling thread alone to `uid`, for good.
void becomeUser(uid_t uid) {
  if (::syscall(SYS_setresgid, uid, uid, uid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
    std::perror("service_fairness_bench: setresuid");
    std::exit(1);
  }
}

// Runs `work` on a thread of its own acting as `uid`, and waits for it.
template <typename Work>
void asUser(uid_t uid, Work work) {
  std::thread([&] {
    becomeUser(uid);
    work();
  }).join();
}

// `count` chains of `depth` nested folders named "d" in `top`, made by the caller's user.
void makeChains(const fs::path& top, int count, int depth) {
  fs::create_directories(top);
  for (int chain = 0; chain < count; ++chain) {
    const std::string name = "c" + std::to_string(chain);
    (void)::mkdir((top / name).c_str(), 0755);
    int fd = ::open((top / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level < depth && fd >= 0; ++level) {
      (void)::mkdirat(fd, "d", 0755);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) ::close(fd);
  }
}

void makeFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

fs::path userTop(uid_t uid) { return kTrees / std::to_string(uid); }

// A folder of `uid`'s own that it may fill.
void makeUserTop(uid_t uid) {
  fs::create_directories(userTop(uid));
  if (::chown(userTop(uid).c_str(), uid, uid) != 0) std::perror("service_fairness_bench: chown");
}

xpc::Packet removalPacket(const XPCObject& paths) {
  return *xpc::encodeMessage({{"id", 1}, {"selector", "removePaths:withReply:"}, {"arguments", {paths}}});
}

// The costliest request that fits a message: the user's trees named over and
// over, whole and nested.
xpc::Packet costliestRequest(uid_t uid) {
  const std::string top = userTop(uid).string();
  std::vector<std::string> pattern = {top + "/chains", top + "/refused", top + "/flat"};
  for (int chain = 0; chain < kChains; ++chain) pattern.push_back(top + "/chains/c" + std::to_string(chain) + "/d/d");
  XPCObject paths = XPCObject::array();
  for (size_t i = 0;; ++i) {
    paths.push_back(pattern[i % pattern.size()]);
    if (!xpc::encodeMessage({{"id", 1}, {"selector", "removePaths:withReply:"}, {"arguments", {paths}}})) {
      paths.erase(paths.size() - 1);
      return removalPacket(paths);
    }
  }
}

// The helper's CPU seconds so far, every thread's, gone ones included.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // Fields 14 and 15 of the line (utime, stime), counted from the state, field 3.
  if (fields.size() < 13) return 0;
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int threadCount(pid_t pid) { return std::atoi(servicebench::procStatusField(pid, "Threads").c_str()); }

// Connects, pings and closes; the milliseconds it took, or negative when no
// answer came within kPingPatience.
double timedPing(const std::string& socketPath) {
  const auto start = Clock::now();
  auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
  auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
  if (connection == nullptr) return -1;
  const timeval patience{static_cast<time_t>(kPingPatience.count()), 0};
  (void)::setsockopt(connection->socket(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  if (!std::holds_alternative<XPCObject>(connection->sendMessage("pingWithReply:", XPCObject::array()))) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Latency {
  double median = 0;
  double p99 = 0;
  double worst = 0;
  size_t answered = 0;
  size_t failed = 0;
};

Latency summarise(std::vector<double> samples) {
  Latency latency;
  std::vector<double> answered;
  for (double sample : samples) {
    if (sample < 0) {
      ++latency.failed;
    } else {
      answered.push_back(sample);
    }
  }
  latency.answered = answered.size();
  std::sort(answered.begin(), answered.end());
  if (!answered.empty()) {
    latency.median = answered[answered.size() / 2];
    latency.p99 = answered[std::min(answered.size() - 1, answered.size() * 99 / 100)];
    latency.worst = answered.back();
  }
  return latency;
}

// Pings as `uid` every 200 ms until `stop`. A ping still waiting when the
// figures are read, longer than kPingPatience, counts as not answered: a
// helper that never answers must not hold the benchmark up.
class Pinger {
 public:
  Pinger(uid_t uid, const std::string& socketPath, const std::atomic<bool>& stop)
      : thread_([this, uid, &socketPath, &stop] {
          if (uid != 0) becomeUser(uid);
          while (!stop.load()) {
            {
              const std::lock_guard lock(mutex_);
              pingStarted_ = Clock::now();
            }
            const double sample = timedPing(socketPath);
            {
              const std::lock_guard lock(mutex_);
              samples_.push_back(sample);
              pingStarted_.reset();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {
    thread_.detach();  // the process ends with it
  }
  [[nodiscard]] Latency latency() {
    const std::lock_guard lock(mutex_);
    std::vector<double> samples = samples_;
    if (pingStarted_ && Clock::now() - *pingStarted_ >= kPingPatience) samples.push_back(-1);
    return summarise(std::move(samples));
  }

 private:
  std::mutex mutex_;
  std::vector<double> samples_;
  std::optional<Clock::time_point> pingStarted_;
  std::thread thread_;
};

// Sends `request` and waits for the reply; the reply's message, or nothing.
std::optional<std::string> sendAndRead(int socket, const xpc::Packet& request) {
  if (!xpc::sendPacket(socket, request)) return std::nullopt;
  const auto received = xpc::receivePacket(socket);
  if (received.status != xpc::ReceivedPacket::Status::packet) return std::nullopt;
  return std::string(received.bytes.begin(), received.bytes.end());
}

void printLatency(const char* who, const Latency& latency) {
  std::printf("  %-34s %10.1f %10.1f %10.1f %8zu of %zu\n", who, latency.median, latency.p99, latency.worst,
              latency.answered, latency.answered + latency.failed);
}

}  // namespace

int main(int argc, char** argv) {
  std::string helperPath = MOSSGATE_HELPER_PATH;
  double seconds = 20;
  std::string logFile = "/dev/null";
  bool skipDeep = false;
  std::vector<std::string> settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--helper=")) {
      helperPath = argument.substr(9);
    } else if (argument == "--flood-only") {
      skipDeep = true;
    } else if (argument.starts_with("--log=")) {
      logFile = argument.substr(6);
    } else if (argument.starts_with("--seconds=")) {
      seconds = std::max(1.0, std::atof(argument.c_str() + 10));
    } else {
      settings.push_back(argument);
    }
  }
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "service_fairness_bench: cannot enter a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  fs::create_directories(kRun);
  fs::permissions(kRun.parent_path(), fs::perms(0755));
  fs::create_directories(kTrees);
  fs::permissions(kTrees, fs::perms(0755));

  // The trees, made by their users, and the refused files by root.
  std::printf("MossgateHelper under a flood of costly removals: %u CPUs, helper %s\n",
              std::thread::hardware_concurrency(), helperPath.c_str());
  for (const std::string& setting : settings) std::printf("helper setting: %s\n", setting.c_str());
  std::fflush(stdout);
  makeUserTop(kChainOwner);
  asUser(kChainOwner, [] { makeChains(userTop(kChainOwner) / "deep", kChains, kChainDepth); });
  std::vector<std::thread> builders;
  for (int u = 0; u < kFlooders; ++u) {
    const uid_t uid = kFirstFlooder + u;
    makeUserTop(uid);
    builders.emplace_back([uid] {
      becomeUser(uid);
      makeChains(userTop(uid) / "chains", kChains, kChainDepth);
      makeFiles(userTop(uid) / "flat", kFlatFiles);
      fs::create_directories(userTop(uid) / "refused");
      fs::permissions(userTop(uid) / "refused", fs::perms(0777));
    });
  }
  for (auto& builder : builders) builder.join();
  for (int u = 0; u < kFlooders; ++u) makeFiles(userTop(kFirstFlooder + u) / "refused", kRefusedFiles);

  const std::string socketPath = (kRun / mossgate::kHelperMachServiceName).string();
  servicebench::BenchHelperProcess helper(helperPath, socketPath, settings, logFile);
  if (timedPing(socketPath) < 0) {
    std::fputs("service_fairness_bench: the helper does not answer this executable\n", stderr);
    return 1;
  }

  // 1. The small deep-chain request, on an idle helper.
  if (!skipDeep) {
  XPCObject deepPaths = XPCObject::array();
  for (int i = 0; i < 100; ++i) deepPaths.push_back((userTop(kChainOwner) / "deep").string());
  const xpc::Packet deepRequest = removalPacket(deepPaths);
  double deepCpu = 0;
  double deepWall = 0;
  std::string deepReply;
  asUser(kChainOwner, [&] {
    auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
    auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
    if (connection == nullptr) return;
    const double cpuBefore = cpuSeconds(helper.pid());
    const auto start = Clock::now();
    deepReply = sendAndRead(connection->socket(), deepRequest).value_or("(no reply)");
    deepWall = std::chrono::duration<double>(Clock::now() - start).count();
    deepCpu = cpuSeconds(helper.pid()) - cpuBefore;
  });
  std::printf("\n1. %zu-byte request naming a folder of %d chains of %d folders 100 times\n", deepRequest.size(),
              kChains, kChainDepth);
  std::printf("  helper CPU %.2f s, wall %.2f s, reply %s\n", deepCpu, deepWall,
              deepReply.find("nested too deeply") != std::string::npos ? "names the depth refusal" : "other");
  std::fflush(stdout);
  }

  // 2. The flood.
  std::atomic<bool> stop{false};
  std::atomic<long> replies{0};
  std::atomic<long> stoppedReplies{0};
  std::atomic<long> busyOrClosed{0};
  std::vector<std::thread> flood;
  std::vector<xpc::Packet> requests;
  for (int u = 0; u < kFlooders; ++u) requests.push_back(costliestRequest(kFirstFlooder + u));
  const int idleThreads = threadCount(helper.pid());
  const double cpuBefore = cpuSeconds(helper.pid());
  const auto cpuStart = Clock::now();
  for (int u = 0; u < kFlooders; ++u) {
    const uid_t uid = kFirstFlooder + u;
    const xpc::Packet& request = requests[u];
    for (int c = 0; c < kConnectionsEach; ++c) {
      flood.emplace_back([&, uid, request] {
        becomeUser(uid);
        while (!stop.load()) {
          auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
          auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
          if (connection == nullptr) {
            ++busyOrClosed;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
          }
          // A helper that takes no message leaves a send waiting: it gives up now and then too.
          const timeval patience{1, 0};
          (void)::setsockopt(connection->socket(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
          while (!stop.load()) {
            if (!xpc::sendPacket(connection->socket(), request)) break;
            // Wakes now and then to see whether the flood is over; then hangs up mid-request.
            while (!stop.load() && !xpc::waitForInput(connection->socket(), std::chrono::milliseconds(200))) {
            }
            if (stop.load()) break;
            const xpc::ReceivedPacket received = xpc::receivePacket(connection->socket());
            if (received.status != xpc::ReceivedPacket::Status::packet) break;
            ++replies;
            const std::string text(received.bytes.begin(), received.bytes.end());
            if (text.find("more work than one user may have at once") != std::string::npos) ++stoppedReplies;
            if (text.find("busy") != std::string::npos && text.size() < 32) break;
          }
          if (!stop.load()) ++busyOrClosed;
        }
      });
    }
  }
  // Pings start once every flooder has had its first request in.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Pinger rootPinger(0, socketPath, stop);
  Pinger bystanderPinger(kBystander, socketPath, stop);
  int mostThreads = 0;
  const auto floodStart = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - floodStart).count() < seconds) {
    mostThreads = std::max(mostThreads, threadCount(helper.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  const auto hangUp = Clock::now();
  const double floodCpu = cpuSeconds(helper.pid()) - cpuBefore;
  const double floodSeconds = std::chrono::duration<double>(hangUp - cpuStart).count();
  // Each flooder hangs up at its next look, a fifth of a second at most, or
  // once its send gives up; one still waiting on the helper is left behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (auto& thread : flood) thread.detach();
  // How soon the helper is quiet once every flooder has hung up: its CPU
  // stops growing (less than 10 ms in 100 ms).
  double quietAfter = -1;
  for (double last = cpuSeconds(helper.pid()); quietAfter < 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double now = cpuSeconds(helper.pid());
    const double waited = std::chrono::duration<double>(Clock::now() - hangUp).count();
    if (now - last < 0.01 || waited > kQuietPatience) quietAfter = waited;
    last = now;
  }
  const double quietCpu = cpuSeconds(helper.pid()) - cpuBefore - floodCpu;
  // Pings in flight now have had the whole wait above to be answered.
  const Latency rootLatency = rootPinger.latency();
  const Latency bystanderLatency = bystanderPinger.latency();

  std::printf("\n2. Flood: %d users x %d connections, costliest request %zu bytes, %.1f s\n", kFlooders,
              kConnectionsEach, requests.front().size(), floodSeconds);
  std::printf("  connect + ping + close, ms           %10s %10s %10s %14s\n", "median", "p99", "worst", "answered");
  printLatency("root", rootLatency);
  printLatency(("uid " + std::to_string(kBystander)).c_str(), bystanderLatency);
  std::printf("  (a ping not answered within %lld s counts as not answered)\n",
              static_cast<long long>(kPingPatience.count()));
  std::printf("  flood replies %ld (%ld stopped for work), connections ended or refused %ld\n", replies.load(),
              stoppedReplies.load(), busyOrClosed.load());
  std::printf("  helper CPU during the flood %.1f s (%.2f cores), threads idle %d, most %d\n", floodCpu,
              floodCpu / floodSeconds, idleThreads, mostThreads);
  if (quietAfter > kQuietPatience) {
    std::printf("  after every client hung up: still busy %.0f s later, %.2f CPU-s more\n", quietAfter, quietCpu);
  } else {
    std::printf("  after every client hung up: quiet within %.1f s, %.2f CPU-s more\n", quietAfter, quietCpu);
  }
  std::fflush(stdout);
  // Flooders or pingers still waiting on the helper end with the process,
  // before anything they use is destroyed.
  (void)::kill(helper.pid(), SIGTERM);
  (void)::waitpid(helper.pid(), nullptr, 0);
  std::error_code ignored;
  fs::remove_all(kTrees, ignored);
  std::_Exit(0);
}
