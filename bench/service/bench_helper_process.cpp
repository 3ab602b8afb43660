#include "bench/service/bench_helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/xpc/seqpacket_transport.h"

extern char** environ;

namespace servicebench {

namespace {

constexpr unsigned kBenchWorkerUid = 64123;

}  // namespace

BenchHelperProcess::BenchHelperProcess(const std::string& socketPath, const std::vector<std::string>& settings)
    : BenchHelperProcess(MOSSGATE_HELPER_PATH, socketPath, settings, "/dev/null") {}

BenchHelperProcess::BenchHelperProcess(const std::string& helperPath, const std::string& socketPath,
                                       const std::vector<std::string>& settings, const std::string& logFile) {
  const std::string listen = "--listen=" + socketPath;
  std::vector<const char*> argv = {"/usr/bin/systemd-socket-activate", "--seqpacket", listen.c_str(),
                                   "--fdname=app.Mossgate.Helper", helperPath.c_str()};
  for (const std::string& setting : settings) argv.push_back(setting.c_str());
  // This build's helper runs its parser workers as a uid of their own,
  // named by number so that nothing is looked up; a baseline build has none.
  const std::string workerUser = "--worker-user=" + std::to_string(kBenchWorkerUid);
  if (helperPath == MOSSGATE_HELPER_PATH) argv.push_back(workerUser.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "service bench: cannot start %s\n", argv[0]);
    std::exit(1);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(socketPath); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Other users' clients must reach it too, as with the packaged socket unit.
  std::error_code ignored;
  std::filesystem::permissions(socketPath, std::filesystem::perms(0666), ignored);
  // The socket file appears before the activator listens on it.
  for (int i = 0; i < 100 && !xpc::connectToSocket(socketPath).valid(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

BenchHelperProcess::~BenchHelperProcess() {
  (void)::kill(pid_, SIGTERM);
  (void)::waitpid(pid_, nullptr, 0);
}

std::string BenchHelperProcess::statusField(const std::string& field) const { return procStatusField(pid_, field); }

std::string procStatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a longer name from matching: Cpus_allowed does not pick up
    // Cpus_allowed_list. A VmHWM line holding 2048 kB yields "2048 kB", without the padding.
    if (line.starts_with(field + ":")) {
      const size_t start = line.find_first_not_of(" \t", field.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  // No such field or no such process; megabytes turns this into 0.
  return "?";
}

double processCpuMilliseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The name in parentheses may itself hold spaces or a closing parenthesis, so the split starts
  // after the last one. The process has to exist: an empty line makes substr throw.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // After the name: state is field 3 of the whole line; utime and stime are 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) system = std::stoull(field);
  }
  // Converts clock ticks to milliseconds: at 100 ticks a second, 25 ticks are 250 ms.
  return static_cast<double>(user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double BenchHelperProcess::megabytes(const std::string& field) const {
  return std::atof(statusField(field).c_str()) / 1024.0;  // the kernel writes kB
}

void BenchHelperProcess::resetPeak() const {
  // Writing 5 sets the kernel's peak resident size (VmHWM) back to the current one, so a later
  // reading covers only what follows.
  std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5\n";
}

}  // namespace servicebench
