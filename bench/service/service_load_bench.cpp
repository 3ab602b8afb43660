// MossgateHelper under hostile load: how promptly another user is answered
// and how much memory the helper holds, beside its idle figures measured in
// the same run. The real helper runs by socket activation in a private root
// (needs root); the clients are threads of this process, which the build
// signs as "app.Mossgate". Threads that act as another user switch only
// their own credentials (the raw setresuid system call, not the C library's
// process-wide one), so the kernel names that user as the peer.
//
//   build/bin/service_load_bench [seconds of load, default 10] [helper setting]...
//
// Helper settings (helper/service/helper_settings.h) go to the helper as they
// are, to see what a limit buys: --messages-in-flight=256 holds every request
// in memory at once.
//
// 1. Memory: 256 clients (root) each send one largest request at once.
// 2. Load: 64 clients ping without pause, 1 000 connections each send a
//    malformed frame, and 256 clients of one user (uid 4201) connect, send a
//    largest request and never read, reconnecting whenever they are closed
//    or told the helper is busy. Meanwhile uid 4202 connects and pings in a
//    loop: its latency is reported beside the same with no load.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

constexpr uid_t kAttacker = 4201;
constexpr uid_t kBystander = 4202;
const fs::path kRun = "/tmp/service-load-bench/run";

// Switches the calling thread alone to `uid`, for good.
void becomeUser(uid_t uid) {
  if (::syscall(SYS_setresgid, uid, uid, uid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
    std::perror("service_load_bench: setresuid");
    std::exit(1);
  }
}

// A removal request as large as a message may be: paths that admission refuses.
xpc::Packet largestRequest() {
  XPCObject arguments = XPCObject::array({XPCObject::array()});
  for (int i = 0;; ++i) {
    arguments[0].push_back("/Users/bench/Documents/" + std::to_string(i) + "/" + std::string(100, 'x'));
    if (!xpc::encodeMessage({{"id", 1}, {"selector", "removePaths:withReply:"}, {"arguments", arguments}})) {
      arguments[0].erase(arguments[0].size() - 1);
      break;
    }
  }
  return *xpc::encodeMessage({{"id", 1}, {"selector", "removePaths:withReply:"}, {"arguments", arguments}});
}

// Connects, pings and closes; the milliseconds it took, or a negative number when it failed.
double timedPing(const std::string& socketPath) {
  const auto start = Clock::now();
  auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
  auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
  if (connection == nullptr) return -1;
  const auto reply = connection->sendMessage("pingWithReply:", XPCObject::array());
  if (!std::holds_alternative<XPCObject>(reply)) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Latency {
  double median = 0;
  double p99 = 0;
  size_t answered = 0;
  size_t failed = 0;
};

Latency summarise(std::vector<double> samples) {
  Latency latency;
  std::vector<double> answered;
  for (double sample : samples) (sample < 0 ? latency.failed : latency.answered)++;
  std::copy_if(samples.begin(), samples.end(), std::back_inserter(answered), [](double s) { return s >= 0; });
  std::sort(answered.begin(), answered.end());
  if (!answered.empty()) {
    latency.median = answered[answered.size() / 2];
    latency.p99 = answered[std::min(answered.size() - 1, answered.size() * 99 / 100)];
  }
  return latency;
}

// Pings as the bystander user until `stop`, or `count` times when no stop is given.
Latency bystanderPings(const std::string& socketPath, const std::atomic<bool>* stop, int count) {
  std::vector<double> samples;
  std::thread bystander([&] {
    becomeUser(kBystander);
    while (stop != nullptr ? !stop->load() : static_cast<int>(samples.size()) < count) {
      samples.push_back(timedPing(socketPath));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  bystander.join();
  return summarise(std::move(samples));
}

// 256 clients that each send one largest request at the same moment and read the reply.
void concurrentLargestRequests(const std::string& socketPath, const xpc::Packet& request) {
  constexpr int kClients = 256;
  std::atomic<int> connected{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      auto connection = xpc::XPCClientConnection::connectToPath(socketPath);
      ++connected;
      while (connected.load() < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (auto* open = std::get_if<xpc::XPCClientConnection>(&connection)) {
        if (xpc::sendPacket(open->socket(), request)) (void)xpc::receivePacket(open->socket());
      }
    });
  }
  for (auto& client : clients) client.join();
}

// The helper's resident size once it has had a moment with no connection.
double settledMegabytes(const servicebench::BenchHelperProcess& helper) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return helper.megabytes("VmRSS");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "service_load_bench: cannot enter a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  fs::create_directories(kRun);
  fs::permissions(kRun.parent_path(), fs::perms(0755));
  const std::string socketPath = (kRun / mossgate::kHelperMachServiceName).string();
  servicebench::BenchHelperProcess helper(socketPath, std::vector<std::string>(argv + std::min(argc, 2), argv + argc));
  if (timedPing(socketPath) < 0) {
    std::fputs("service_load_bench: the helper does not answer this executable\n", stderr);
    return 1;
  }
  const double idle = settledMegabytes(helper);
  const xpc::Packet request = largestRequest();
  std::printf("MossgateHelper under load: %u CPUs, largest request %zu bytes, client executable %.1f MB\n",
              std::thread::hardware_concurrency(), request.size(),
              static_cast<double>(fs::file_size("/proc/self/exe")) / 1e6);
  for (int i = 2; i < argc; ++i) std::printf("helper setting: %s\n", argv[i]);

  helper.resetPeak();
  const auto memoryStart = Clock::now();
  concurrentLargestRequests(socketPath, request);
  const double memorySeconds = std::chrono::duration<double>(Clock::now() - memoryStart).count();
  const double memoryPeak = helper.megabytes("VmHWM");
  const double afterMemory = settledMegabytes(helper);

  const Latency quiet = bystanderPings(socketPath, nullptr, 200);

  helper.resetPeak();
  std::atomic<bool> stop{false};
  std::atomic<long> pings{0};
  std::atomic<long> malformed{0};
  std::atomic<long> attackerHeld{0};
  std::atomic<long> attackerBusy{0};
  std::vector<std::thread> load;
  for (int i = 0; i < 64; ++i) {
    load.emplace_back([&] {
      auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
      auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
      while (connection != nullptr && !stop.load()) {
        if (!std::holds_alternative<XPCObject>(connection->sendMessage("pingWithReply:", XPCObject::array()))) break;
        ++pings;
      }
    });
  }
  for (int i = 0; i < 4; ++i) {
    load.emplace_back([&] {
      const xpc::Packet garbage = {0xff, 0xfe, 0x00, 0x42, 0x13};
      while (!stop.load() && malformed.load() < 1000) {
        auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
        if (auto* connection = std::get_if<xpc::XPCClientConnection>(&connected)) {
          if (xpc::sendPacket(connection->socket(), garbage)) (void)xpc::receivePacket(connection->socket());
          ++malformed;
        }
      }
    });
  }
  for (int i = 0; i < 256; ++i) {
    load.emplace_back([&] {
      becomeUser(kAttacker);
      while (!stop.load()) {
        auto connected = xpc::XPCClientConnection::connectToPath(socketPath);
        auto* connection = std::get_if<xpc::XPCClientConnection>(&connected);
        if (connection == nullptr) {
          ++attackerBusy;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        ++attackerHeld;
        (void)xpc::sendPacket(connection->socket(), request);
        // Never read; hold the place until the helper lets go or the load ends.
        pollfd entry{connection->socket(), 0, 0};
        while (!stop.load() && ::poll(&entry, 1, 100) == 0) {
        }
      }
    });
  }
  // The load lasts `seconds`, and longer if the malformed frames are not all
  // sent by then (each needs a signature check first), up to ten times that.
  std::thread timer([&] {
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (elapsed() < seconds || (malformed.load() < 1000 && elapsed() < 10 * seconds))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  const auto loadStart = Clock::now();
  const Latency loaded = bystanderPings(socketPath, &stop, 0);
  timer.join();
  const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
  for (auto& thread : load) thread.join();
  const double loadPeak = helper.megabytes("VmHWM");
  const double afterLoad = settledMegabytes(helper);

  std::printf("\nuid %u: connect + ping + close, ms                  %10s %10s %12s\n", kBystander, "median", "p99",
              "answered");
  std::printf("  %-46s %10.3f %10.3f %6zu of %zu\n", "baseline: no load", quiet.median, quiet.p99, quiet.answered,
              quiet.answered + quiet.failed);
  std::printf("  %-46s %10.3f %10.3f %6zu of %zu\n", "under load", loaded.median, loaded.p99, loaded.answered,
              loaded.answered + loaded.failed);
  std::printf("  load meanwhile, %.0f s: %ld pings on 64 connections, %ld malformed frames, uid %u: %ld\n"
              "  connections held, %ld times told busy\n",
              loadSeconds, pings.load(), malformed.load(), kAttacker, attackerHeld.load(), attackerBusy.load());

  std::printf("\nHelper memory, MB                                   %10s\n", "resident");
  std::printf("  %-46s %10.1f\n", "baseline: idle, after its first connection", idle);
  std::printf("  %-46s %10.1f   (%.2f s)\n", "peak, 256 largest requests at once", memoryPeak, memorySeconds);
  std::printf("  %-46s %10.1f   (%.2fx idle)\n", "after them", afterMemory, afterMemory / idle);
  std::printf("  %-46s %10.1f\n", "peak, under the load above", loadPeak);
  std::printf("  %-46s %10.1f   (%.2fx idle)\n", "after the load", afterLoad, afterLoad / idle);
  return 0;
}
