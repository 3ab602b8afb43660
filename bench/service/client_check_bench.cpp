// What a hostile local user can make the helper spend, beside a baseline
// helper measured in the same run: root's CPU for a signed client padded
// with a sparse hole before its signature, root's CPU after a client is
// killed in the middle of its check, and the log written under a flood of
// refused requests from one user. The real helpers run by socket activation
// in a private root (needs root).
//
//   build/bin/client_check_bench [--baseline BUILD_DIR] [--attempts N]
//
// BUILD_DIR is another build tree of the helper (its bin/MossgateHelper,
// bin/mossgate-sign and signing/), for instance one of main made with
// `git archive main | tar -x -C DIR && cmake --preset default && cmake --build
// --preset default --target MossgateHelper mossgate-sign` in DIR. Each
// helper's clients are copies of this program signed by that build's own
// signing tool and development certificates, so each is the signed app of
// the helper that judges it.
//
// CPU figures are the helper's user and system time from /proc (clock ticks
// of 10 ms); the padded figures are the mean over --attempts clients.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/service/bench_helper_process.h"
#include "helper/service/privileged_helper_protocol.h"
#include "platform/xpc/xpc_client_connection.h"
#include "tools/hostile-client/hostile_client.h"
#include "tools/sandbox/private_root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using xpc::XPCObject;

constexpr uid_t kFlooder = 4201;
const fs::path kScratch = "/tmp/client-check-bench";

// One helper and the means to sign its clients.
struct HelperBuild {
  std::string label;
  fs::path helper;
  fs::path signer;
  fs::path signingDirectory;
  bool baseline = false;
};

// ---- the client side: a signed copy of this program, run as a child ----

int clientPing() {
  auto connected = xpc::XPCClientConnection::connect(mossgate::kHelperMachServiceName);
  if (std::holds_alternative<xpc::XPCClientError>(connected)) {
    std::puts("refused");
    return 0;
  }
  auto& connection = std::get<xpc::XPCClientConnection>(connected);
  std::puts(std::holds_alternative<XPCObject>(connection.sendMessage("pingWithReply:", XPCObject::array()))
                ? "served"
                : "closed");
  return 0;
}

// Item 5 of the red-team pass: COUNT requests of PATHS refused paths of LENGTH bytes.
int clientFlood(int count, size_t paths, size_t length) {
  const hostile::FloodOutcome outcome = hostile::floodWithRefusedRemovals(count, paths, length);
  std::printf("%d %d\n", outcome.served, outcome.busy);
  return 0;
}

// ---- the measuring side ----

// Waits until the helper's CPU time stops growing for 300 ms, at most
// `limit`; false when it was still growing then.
bool waitUntilIdle(pid_t helper, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  double last = servicebench::processCpuMilliseconds(helper);
  auto quietSince = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double now = servicebench::processCpuMilliseconds(helper);
    if (now != last) {
      last = now;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= std::chrono::milliseconds(300)) {
      return true;
    }
  }
  return false;
}

// A child running `argv` as `uid` (root when 0), its standard output to a pipe.
class Child {
 public:
  Child(const std::vector<std::string>& argv, uid_t uid) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      (void)::dup2(pipeEnds[1], STDOUT_FILENO);
      if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                       ::setresuid(uid, uid, uid) != 0))
        ::_exit(126);
      std::vector<char*> pointers;
      for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
      pointers.push_back(nullptr);
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
  }
  ~Child() {
    kill();
    ::close(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void kill() {
    if (pid_ <= 0) return;
    (void)::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Its output once it exits; nullopt (and killed) if it has not within `limit`.
  std::optional<std::string> finish(std::chrono::milliseconds limit) {
    std::string output;
    const auto end = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd entry{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        kill();
        return std::nullopt;
      }
      char buffer[4096];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<size_t>(got));
    }
    (void)::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return output;
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
};

// A copy of this program signed as the app by `build`'s signing tool; with
// `holeInCode`, a sparse hole is put into the code before it is signed (a
// genuinely signed, genuinely large client).
fs::path signedClient(const HelperBuild& build, const std::string& name, std::uint64_t holeInCode = 0) {
  const fs::path copy = kScratch / name;
  fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  if (holeInCode > 0) fs::resize_file(copy, fs::file_size(copy) + holeInCode);
  Child signer({build.signer.string(), "--identifier", "app.Mossgate", "--certificate",
                (build.signingDirectory / "team.pem").string(), "--key", (build.signingDirectory / "team.key").string(),
                copy.string()},
               0);
  if (!signer.finish(std::chrono::minutes(5))) {
    std::fprintf(stderr, "client_check_bench: cannot sign %s with %s\n", copy.c_str(), build.signer.c_str());
    std::exit(1);
  }
  return copy;
}

std::string socketFor(const std::string& name) {
  const fs::path directory = kScratch / name;
  fs::create_directories(directory);
  ::setenv("MOSSGATE_BOOTSTRAP_DIR", directory.c_str(), 1);
  return (directory / "app.Mossgate.Helper").string();
}

struct Figure {
  std::string text;
};

std::string milliseconds(double value) {
  char text[64];
  std::snprintf(text, sizeof text, value < 100 ? "%.1f ms" : "%.0f ms", value);
  return text;
}

// Helper CPU per padded client: the mean over `attempts` clients, each given
// `patience` to hear back; a helper still hashing when the last one gives up
// is reported as at least what it had spent by then.
Figure paddedClient(const HelperBuild& build, std::uint64_t hole, int attempts, std::chrono::seconds patience,
                    double* bytesPerMillisecond = nullptr) {
  const std::string name = build.label + "-padded-" + std::to_string(hole >> 30);
  servicebench::BenchHelperProcess helper(build.helper, socketFor(name), {}, "/dev/null");
  const fs::path client = signedClient(build, name + "-client");
  if (const auto padded = hostile::padBeforeSignature(client, hole); !padded.ok()) {
    std::fprintf(stderr, "client_check_bench: %s\n", padded.problem().c_str());
    std::exit(1);
  }
  const double before = servicebench::processCpuMilliseconds(helper.pid());
  std::string answer;
  for (int i = 0; i < attempts; ++i) {
    Child child({client.string(), "--client", "ping"}, 0);
    answer = child.finish(patience).value_or("no answer\n");
  }
  const bool idle = waitUntilIdle(helper.pid(), std::chrono::seconds(2));
  const double spent = (servicebench::processCpuMilliseconds(helper.pid()) - before) / attempts;
  if (bytesPerMillisecond != nullptr && idle) *bytesPerMillisecond = static_cast<double>(hole) / spent;
  answer.pop_back();
  fs::remove(client);
  if (idle) return {milliseconds(spent) + " (" + answer + ")"};
  return {">= " + milliseconds(spent) + ", still hashing when stopped"};
}

// A client genuinely signed at 4 GiB, killed once its check is under way:
// the helper CPU spent after the kill, and how long until it stopped.
Figure killedMidCheck(const HelperBuild& build) {
  const std::string name = build.label + "-killed";
  // The current helper would refuse a 4 GiB client unread; let it start.
  const std::vector<std::string> settings =
      build.baseline ? std::vector<std::string>{} : std::vector<std::string>{"--max-client-size=8192"};
  const fs::path client = signedClient(build, name + "-client", 4ULL << 30);
  servicebench::BenchHelperProcess helper(build.helper, socketFor(name), settings, "/dev/null");
  const double start = servicebench::processCpuMilliseconds(helper.pid());
  Child child({client.string(), "--client", "ping"}, 0);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (servicebench::processCpuMilliseconds(helper.pid()) - start < 100 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  child.kill();
  const auto killed = Clock::now();
  const double atKill = servicebench::processCpuMilliseconds(helper.pid());
  const bool idle = waitUntilIdle(helper.pid(), std::chrono::seconds(60));
  const double after = servicebench::processCpuMilliseconds(helper.pid()) - atKill;
  const auto stoppedAfter =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed - std::chrono::milliseconds(300));
  fs::remove(client);
  return {milliseconds(after) + (idle ? ", idle after " + std::to_string(stoppedAfter.count()) + " ms"
                                      : ", still hashing after a minute")};
}

// Item 5's flood from one user: the log bytes written and the requests served / told busy.
std::pair<Figure, Figure> flood(const HelperBuild& build) {
  const std::string name = build.label + "-flood";
  const fs::path log = kScratch / (name + ".log");
  servicebench::BenchHelperProcess helper(build.helper, socketFor(name), {}, log.string());
  const fs::path client = signedClient(build, name + "-client");
  Child child({client.string(), "--client", "flood", "200", "101", "1200"}, kFlooder);
  std::string counts = child.finish(std::chrono::minutes(5)).value_or("? ?");
  (void)waitUntilIdle(helper.pid(), std::chrono::seconds(5));
  int served = 0;
  int busy = 0;
  (void)std::sscanf(counts.c_str(), "%d %d", &served, &busy);
  fs::remove(client);
  return {{std::to_string(fs::file_size(log)) + " B"}, {std::to_string(served) + " / " + std::to_string(busy)}};
}

void printRow(const std::string& what, const std::vector<Figure>& figures) {
  std::printf("%-44s", what.c_str());
  for (const Figure& figure : figures) std::printf("  %-44s", figure.text.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--client") {
    const std::string_view mode = argv[2];
    if (mode == "ping") return clientPing();
    if (mode == "flood" && argc == 6) return clientFlood(std::atoi(argv[3]), std::stoul(argv[4]), std::stoul(argv[5]));
    return 2;
  }
  std::vector<HelperBuild> builds = {
      {"this build", MOSSGATE_HELPER_PATH, MOSSGATE_SIGNER_PATH, MOSSGATE_SIGNING_DIR, false}};
  int attempts = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--baseline" && i + 1 < argc) {
      const fs::path directory = fs::absolute(argv[++i]);
      builds.push_back({"baseline", directory / "bin/MossgateHelper", directory / "bin/mossgate-sign",
                        directory / "signing", true});
    } else if (argument == "--attempts" && i + 1 < argc) {
      attempts = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: client_check_bench [--baseline BUILD_DIR] [--attempts N]\n");
      return 2;
    }
  }
  std::vector<fs::path> binds;
  for (const HelperBuild& build : builds) binds.push_back(build.helper.parent_path().parent_path());
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(binds); !entered.ok()) {
    std::fprintf(stderr, "client_check_bench: cannot enter a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  fs::create_directories(kScratch);
  fs::permissions(kScratch, fs::perms(0755));

  std::vector<Figure> header;
  for (const HelperBuild& build : builds) header.push_back({build.label + " (" + build.helper.string() + ")"});
  printRow("helper", header);

  std::vector<Figure> fourGiB, oneTiB, killed, logBytes, servedBusy;
  for (const HelperBuild& build : builds) {
    std::fprintf(stderr, "client_check_bench: measuring %s\n", build.label.c_str());
    double rate = 0;
    // A baseline that hashes every byte takes seconds for each: one attempt.
    fourGiB.push_back(paddedClient(build, 4ULL << 30, build.baseline ? 1 : attempts, std::chrono::seconds(60), &rate));
    Figure tebibyte = paddedClient(build, 1ULL << 40, build.baseline ? 1 : attempts, std::chrono::seconds(20));
    if (build.baseline && rate > 0) {
      char note[96];
      std::snprintf(note, sizeof note, " (all of it: ~%.0f min at the 4 GiB rate)",
                    static_cast<double>(1ULL << 40) / rate / 60'000.0);
      tebibyte.text += note;
    }
    oneTiB.push_back(tebibyte);
    killed.push_back(killedMidCheck(build));
    auto [bytes, counts] = flood(build);
    logBytes.push_back(bytes);
    servedBusy.push_back(counts);
  }
  printRow("padded client, 4 GiB hole: CPU per client", fourGiB);
  printRow("padded client, 1 TiB hole: CPU per client", oneTiB);
  printRow("4 GiB client killed mid-check: CPU after", killed);
  printRow("flood 200 x 101 x 1200 B: log written", logBytes);
  printRow("flood: requests served / told busy", servedBusy);
  return 0;
}
