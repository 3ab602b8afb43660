// Throughput and memory of MossgateHelper as a service: the real helper,
// started by socket activation in a private root (needs root), and clients
// that are threads of this process, which the build signs as "app.Mossgate".
// Each figure stands beside a named baseline measured in the same run.
//
//   build/bin/service_bench [seconds per figure, default 1]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/service/bench_helper_process.h"
#include "helper/removal/removal_handler.h"
#include "helper/service/privileged_helper_delegate.h"
#include "helper/service/privileged_helper_exported.h"
#include "helper/service/privileged_helper_proxy.h"
#include "platform/posix/pidfd.h"
#include "platform/xpc/ns_xpc_listener.h"
#include "platform/xpc/seqpacket_transport.h"
#include "tools/sandbox/private_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kRun = "/tmp/service-bench/run";
const std::vector<std::string> kRemovalRequest = {"/Users/bench/Library/Caches/com.example.one",
                                                  "/Users/bench/.npm/_cacache/content-v2",
                                                  "/Users/bench/Library/Developer/Xcode/DerivedData"};

double seconds = 1.0;

// More than any figure here can reach: the request budget never says "busy".
constexpr size_t kUnlimitedRequestsPerSecond = 1'000'000;

xpc::XPCClientConnection connectOrDie(const std::string& socketPath) {
  auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
  if (auto* error = std::get_if<xpc::XPCClientError>(&connected)) {
    std::fprintf(stderr, "service_bench: %s\n", error->description.c_str());
    std::exit(1);
  }
  return std::move(std::get<xpc::XPCClientConnection>(connected));
}

// Requests per second over `clients` connections, each a thread calling as fast as it can.
double callsPerSecond(const std::string& socketPath, int clients, bool removal) {
  std::atomic<long> calls{0};
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      xpc::XPCClientConnection connection = connectOrDie(socketPath);
      mossgate::PrivilegedHelperProxy helper(connection, [](const mossgate::Problem& error) {
        std::fprintf(stderr, "service_bench: %s\n", error.description.c_str());
        std::exit(1);
      });
      ++ready;
      while (ready.load() < clients) std::this_thread::yield();
      long mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (removal) {
          helper.removePaths(kRemovalRequest, [](bool, std::optional<std::string>, std::vector<std::string>) {});
        } else {
          helper.pingWithReply([](std::string) {});
        }
        ++mine;
      }
      calls += mine;
    });
  }
  while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const long before = calls.load();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(calls.load() - before) / elapsed;
}

// The same calls made directly on an exported object in this process, on `threads` threads.
double directCallsPerSecond(int threads, bool removal) {
  std::atomic<long> calls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      mossgate::PrivilegedHelperExported exported;
      long mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (removal) {
          exported.removePaths(kRemovalRequest, [](bool, std::optional<std::string>, std::vector<std::string>) {});
        } else {
          exported.pingWithReply([](std::string) {});
        }
        ++mine;
      }
      calls += mine;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& worker : workers) worker.join();
  return static_cast<double>(calls.load()) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Mean milliseconds to connect and be accepted, over `count` connections made one after another.
double millisecondsPerConnection(const std::string& socketPath, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) (void)connectOrDie(socketPath);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

// An in-process listener that accepts everyone: the transport without the signature check.
class AcceptEveryone final : public xpc::NSXPCListenerDelegate {
 public:
  bool listenerShouldAcceptNewConnection(xpc::NSXPCListener&, xpc::NSXPCConnection& connection) override {
    connection.setExportedInterface(xpc::NSXPCInterface::interfaceWithProtocol<mossgate::PrivilegedHelperProtocol>());
    connection.setExportedObject(std::make_shared<mossgate::PrivilegedHelperExported>());
    connection.resume();
    return true;
  }
};

double threadCpuMilliseconds() {
  timespec now{};
  (void)::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct CheckCost {
  double wall = 0;  // ms per check
  double cpu = 0;   // ms of this thread's CPU per check: what a busy machine does not inflate
};

CheckCost signatureCheckCost(int count) {
  const pid_t self = ::getpid();
  posix::UniqueFd pidfd = posix::pidfdOpen(self);
  (void)mossgate::clientMeetsRequirement(self, {self, pidfd.get()});  // the crypto library's one-time set-up
  const auto start = Clock::now();
  const double cpuStart = threadCpuMilliseconds();
  for (int i = 0; i < count; ++i) {
    if (!mossgate::clientMeetsRequirement(self, {self, pidfd.get()})) {
      std::fputs("service_bench: this executable is not signed as the app\n", stderr);
      std::exit(1);
    }
  }
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count,
          (threadCpuMilliseconds() - cpuStart) / count};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) seconds = std::atof(argv[1]);
  if (seconds <= 0) seconds = 1.0;
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "service_bench: cannot enter a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  fs::create_directories(kRun);
  const std::string socketPath = (kRun / mossgate::kHelperMachServiceName).string();
  const std::string listen = "--listen=" + socketPath;
  const std::string helperPath = MOSSGATE_HELPER_PATH;
  // Root's request budget is a policy, not a cost of serving: lifted here,
  // so that the figures are what the helper can serve.
  const std::string privilegedBudget =
      "--privileged-requests-per-second=" + std::to_string(kUnlimitedRequestsPerSecond);
  // Its parser workers get a uid of their own, by number: nothing is looked up.
  const std::string workerUser = "--worker-user=64123";
  const char* activate[] = {"/usr/bin/systemd-socket-activate", "--seqpacket", listen.c_str(),
                            "--fdname=app.Mossgate.Helper", helperPath.c_str(),
                            privilegedBudget.c_str(), workerUser.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t helper = 0;
  if (posix_spawn(&helper, activate[0], &actions, nullptr, const_cast<char**>(activate), environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 500 && !fs::exists(socketPath); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The socket file appears before the activator listens on it; the first
  // client then starts the helper (activation waits for it).
  for (int i = 0; i < 100 && !xpc::connectToSocket(socketPath).valid(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  (void)connectOrDie(socketPath);
  const std::string idleMemory = servicebench::procStatusField(helper, "VmHWM");

  std::printf("MossgateHelper as a service: %.1f s per figure, %u CPUs, helper executable %.1f MB\n", seconds,
              std::thread::hardware_concurrency(), static_cast<double>(fs::file_size(helperPath)) / 1e6);
  // Enough for the helper's CPU time, counted in 10 ms ticks, to mean something.
  constexpr int kConnections = 200;
  std::printf("\nConnection set-up, ms per connection (%d in a row)\n", kConnections);
  const std::string openSocket = "/tmp/service-bench/open";
  posix::UniqueFd listening;
  if (auto problem = xpc::createListeningSocket(openSocket, listening)) return 1;
  const auto everyone = std::make_shared<AcceptEveryone>();
  xpc::NSXPCListener openListener("bench.AcceptEveryone", std::move(listening));
  openListener.setDelegate(everyone);
  // The same lifted budget as the helper's: the baseline measures the
  // transport, not how soon a policy says "busy".
  openListener.setLimits({.privilegedRequestsPerSecond = kUnlimitedRequestsPerSecond});
  if (openListener.resume()) return 1;
  const double helperCpuBefore = servicebench::processCpuMilliseconds(helper);
  const double withCheck = millisecondsPerConnection(socketPath, kConnections);
  std::printf("  %-46s %10.3f\n", "helper, with its signature check", withCheck);
  // The helper's own CPU for them: what a busy machine does not inflate.
  const double helperCpu = servicebench::processCpuMilliseconds(helper) - helperCpuBefore;
  std::printf("  %-46s %10.3f\n", "  the helper's CPU time (10 ms ticks)", helperCpu / kConnections);
  const double withoutCheck = millisecondsPerConnection(openSocket, kConnections);
  std::printf("  %-46s %10.3f\n", "baseline: same transport, no check", withoutCheck);
  const CheckCost check = signatureCheckCost(kConnections);
  std::printf("  %-46s %10.3f\n", "the signature check alone (in-process)", check.wall);
  std::printf("  %-46s %10.3f\n", "  the same, CPU time", check.cpu);

  std::printf("\nRequests per second. helper: the real helper over its socket; in-process: a listener in this\n"
              "process that accepts everyone (same transport and sender checks, no signature check); direct:\n"
              "the exported object called with no transport at all.\n");
  for (const bool removal : {false, true}) {
    std::printf("\n%s\n", removal ? "removePaths:withReply: (3 admitted paths, none existing)"
                                                       : "pingWithReply:");
    std::printf("  %-9s %16s %30s %24s\n", "clients", "helper", "baseline: in-process", "baseline: direct");
    for (const int clients : {1, 8, 64}) {
      const double helperRate = callsPerSecond(socketPath, clients, removal);
      const double openRate = callsPerSecond(openSocket, clients, removal);
      const double directRate = directCallsPerSecond(clients, removal);
      std::printf("  %-9d %16.0f %30.0f %24.0f\n", clients, helperRate, openRate, directRate);
    }
  }

  std::printf("\nHelper memory (VmHWM, peak resident)\n");
  std::printf("  %-46s %10s\n", "after its first connection", idleMemory.c_str());
  std::printf("  %-46s %10s\n", "after 64 connections at once", servicebench::procStatusField(helper, "VmHWM").c_str());
  openListener.invalidate();
  (void)::kill(helper, SIGTERM);
  (void)::waitpid(helper, nullptr, 0);
  return 0;
}
