// scan_bench: the companion's disk-usage scan beside `du -s` and `gdu -n` on
// the same generated home (200 000 files in 20 000 directories), warm cache.
// Each tool runs as its own process; wall time, CPU (user + system) and peak
// resident memory come from wait4, the median of the rounds is printed.
//
//   scan_bench [--rounds N] [--home DIR]
//
// The home is generated once below the build tree (build/scan-bench-home by
// default) and reused; remove it to regenerate.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "companion/disk_usage.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTopDirectories = 200;
constexpr int kSubdirectories = 100;  // per top directory: 20 000 leaves
constexpr int kFilesPerDirectory = 10;  // 200 000 files

struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKilobytes = 0;
  int exitStatus = -1;
};

void generate(const fs::path& home) {
  std::fprintf(stderr, "generating %d files in %d directories under %s ...\n",
               kTopDirectories * kSubdirectories * kFilesPerDirectory, kTopDirectories * kSubdirectories,
               home.c_str());
  const std::string payload(9000, 'b');
  int serial = 0;
  for (int top = 0; top < kTopDirectories; ++top) {
    for (int sub = 0; sub < kSubdirectories; ++sub) {
      const fs::path directory = home / ".cache" / ("tool-" + std::to_string(top)) / ("dir-" + std::to_string(sub));
      fs::create_directories(directory);
      for (int file = 0; file < kFilesPerDirectory; ++file, ++serial) {
        const fs::path path = directory / ("file-" + std::to_string(file));
        if (serial % 97 == 0 && serial > 0) {
          fs::create_hard_link(home / ".cache" / "tool-0" / "dir-0" / "file-1", path);  // hard links, counted once
          continue;
        }
        std::ofstream(path, std::ios::binary).write(payload.data(), serial % 7 == 0 ? 9000 : serial % 300);
      }
    }
  }
  std::ofstream(home / ".generated") << "complete\n";
}

Run runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Run run;
  const bool spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return run;
  int status = 0;
  rusage usage{};
  (void)::wait4(pid, &status, 0, &usage);
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKilobytes = usage.ru_maxrss;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Run median(std::vector<Run> runs) {
  auto middle = [&runs](auto field) {
    std::ranges::sort(runs, [field](const Run& a, const Run& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
  };
  Run result;
  result.wallSeconds = middle(&Run::wallSeconds);
  result.cpuSeconds = middle(&Run::cpuSeconds);
  result.peakKilobytes = middle(&Run::peakKilobytes);
  result.exitStatus = runs.front().exitStatus;
  return result;
}

int measureOnly(const fs::path& home) {
  const auto usage = mossgate::companion::measureTrees(home.parent_path().string(), {home.filename().string()});
  std::printf("%lld bytes, %lld items\n", static_cast<long long>(usage[0].bytes), static_cast<long long>(usage[0].items));
  return usage[0].present ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  fs::path home = fs::canonical("/proc/self/exe").parent_path().parent_path() / "scan-bench-home";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--measure" && i + 1 < argc) return measureOnly(argv[++i]);
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else {
      std::fputs("usage: scan_bench [--rounds N] [--home DIR]\n", stderr);
      return 2;
    }
  }
  if (!fs::exists(home / ".generated")) {
    fs::remove_all(home);
    generate(home);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string target = home.string();
  struct Tool {
    const char* name;
    std::vector<std::string> argv;
  };
  const std::vector<Tool> tools = {
      {"mossgate scan (measureTrees)", {self, "--measure", target}},
      {"du -s (coreutils)", {"du", "-s", target}},
      {"gdu -n (parallel)", {"gdu", "-n", "-p", target}},
  };
  // Warm the cache so every tool reads the same inodes from memory.
  (void)runProcess({"du", "-s", target});
  std::vector<std::vector<Run>> runs(tools.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t tool = 0; tool < tools.size(); ++tool) runs[tool].push_back(runProcess(tools[tool].argv));
  }
  std::printf("scan of %s: %d files in %d directories, warm cache, median of %d rounds, %u processors\n",
              target.c_str(), kTopDirectories * kSubdirectories * kFilesPerDirectory,
              kTopDirectories * kSubdirectories, rounds, std::thread::hardware_concurrency());
  std::printf("%-30s %10s %10s %12s %6s\n", "tool", "wall s", "CPU s", "peak RSS MB", "exit");
  for (size_t tool = 0; tool < tools.size(); ++tool) {
    const Run run = median(runs[tool]);
    std::printf("%-30s %10.3f %10.3f %12.1f %6d\n", tools[tool].name, run.wallSeconds, run.cpuSeconds,
                static_cast<double>(run.peakKilobytes) / 1024.0, run.exitStatus);
  }
  return 0;
}
