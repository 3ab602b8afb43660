// scan_bench: the companion's scan of a developer's home beside `du -s`,
// `gdu -n` and `ncdu -o` on the same generated home (about 1 000 000 files:
// caches plus 200 projects), its project discovery beside
// `find -name node_modules -prune`, and on a small fixture-shaped home the
// bytes it finds beside BleachBit's --preview of its matching cleaners.
// Each tool runs as its own process; wall time, CPU (user + system) and peak
// resident memory come from wait4, the median of the rounds is printed.
//
//   scan_bench [--rounds N] [--home DIR] [--fixture DIR] [--fixture-only]
//   scan_bench --generate-only [--home DIR] [--scale F]
//
// The homes are generated once below the build tree (build/scan-bench-home
// and build/scan-bench-fixture by default) and reused; remove them to
// regenerate. --generate-only makes the large home and stops (the app's
// benchmark scans it); --scale 0.12 makes one of about 120 000 files with
// the same 200 projects. Needs root: the companion's scan runs in a private root where
// the home is bound at /Users/bench, as the helper's allowlist expects.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/scan/bench_home.h"
#include "companion/catalogue.h"
#include "companion/project_discovery.h"
#include "companion/reclaimable_scan.h"
#include "tools/sandbox/private_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBoundHome = "/Users/bench";

struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKilobytes = 0;
  int exitStatus = -1;
  std::string output;  // first line of standard output
};

Run runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int outputFd = ::memfd_create("scan-bench-output", MFD_CLOEXEC);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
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
  if (outputFd >= 0) {
    char buffer[512] = {};
    const ssize_t read = ::pread(outputFd, buffer, sizeof buffer - 1, 0);
    run.output.assign(buffer, read > 0 ? static_cast<size_t>(read) : 0);
    run.output = run.output.substr(0, run.output.find('\n'));
    (void)::close(outputFd);
  }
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
  result.output = runs.front().output;
  return result;
}

// The companion's whole scan (catalogue and projects) as mossgatectl scan
// runs it, for root, with the home bound where the allowlist expects one.
int scanInPrivateRoot(const fs::path& home) {
  if (const mossgate::Status entered = sandbox::enterPrivateRoot({home}); !entered.ok()) {
    std::fprintf(stderr, "scan_bench: %s\n", entered.problem().c_str());
    return 1;
  }
  fs::create_directories(kBoundHome);
  if (::mount(home.c_str(), kBoundHome.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return 1;
  mossgate::companion::CompanionSettings settings;
  settings.projectRoots = {kBoundHome.string()};
  mossgate::companion::ScanRequest request;
  request.home = kBoundHome.string();
  request.caller = {.uid = 0, .gid = 0, .supplementaryGroups = {}};
  request.settings = settings;
  request.now = static_cast<std::int64_t>(std::time(nullptr));
  const auto scan = mossgate::companion::scanReclaimable(request);
  std::int64_t bytes = 0, items = 0, cacheAndTrash = 0;
  size_t leftOut = 0;
  for (const auto& usage : scan.targets) {
    bytes += usage.bytes;
    items += usage.entries;
    leftOut += usage.leftOut.size();
    // What BleachBit's system cleaners also cover: ~/.cache and the desktop's Trash.
    if (usage.target->location.starts_with(".cache") || usage.target->location == ".local/share/Trash") {
      cacheAndTrash += usage.bytes;
    }
  }
  std::printf("%lld bytes in %lld items, %zu projects, %zu left out; ~/.cache + Trash %lld bytes\n",
              static_cast<long long>(bytes), static_cast<long long>(items), scan.projects.size(), leftOut,
              static_cast<long long>(cacheAndTrash));
  return 0;
}

int discover(const fs::path& home) {
  mossgate::companion::DiscoveryOptions options;
  options.roots = {home.string()};
  for (const auto& target : mossgate::companion::catalogue()) {
    if (!target.location.empty()) options.skipped.push_back((home / target.location).string());
  }
  const auto projects = mossgate::companion::discoverProjects(options);
  size_t folders = 0;
  for (const auto& project : projects) folders += project.buildFolders.size();
  std::printf("%zu projects, %zu build folders\n", projects.size(), folders);
  return 0;
}

struct Tool {
  const char* name;
  std::vector<std::string> argv;
};

void compare(const char* title, const std::vector<Tool>& tools, int rounds) {
  std::vector<std::vector<Run>> runs(tools.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t tool = 0; tool < tools.size(); ++tool) runs[tool].push_back(runProcess(tools[tool].argv));
  }
  std::printf("\n%s (median of %d rounds)\n", title, rounds);
  std::printf("%-44s %8s %8s %9s %5s  %s\n", "tool", "wall s", "CPU s", "peak MB", "exit", "output");
  for (size_t tool = 0; tool < tools.size(); ++tool) {
    const Run run = median(runs[tool]);
    std::printf("%-44s %8.2f %8.2f %9.1f %5d  %s\n", tools[tool].name, run.wallSeconds, run.cpuSeconds,
                static_cast<double>(run.peakKilobytes) / 1024.0, run.exitStatus, run.output.c_str());
  }
  std::fflush(stdout);
}

std::string loadAverage() {
  double loads[3] = {};
  if (::getloadavg(loads, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", loads[0], loads[1], loads[2]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  bool fixtureOnly = false;
  bool generateOnly = false;
  double scale = 1.0;
  const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
  fs::path home = build / "scan-bench-home";
  fs::path fixture = build / "scan-bench-fixture";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--scan" && i + 1 < argc) return scanInPrivateRoot(argv[++i]);
    if (argument == "--discover" && i + 1 < argc) return discover(argv[++i]);
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (argument == "--fixture-only") {
      fixtureOnly = true;
    } else if (argument == "--generate-only") {
      generateOnly = true;
    } else if (argument == "--scale" && i + 1 < argc) {
      scale = std::clamp(std::atof(argv[++i]), 0.001, 1.0);
    } else if (argument == "--fixture" && i + 1 < argc) {
      fixture = argv[++i];
    } else {
      std::fputs("usage: scan_bench [--rounds N] [--home DIR] [--fixture DIR] [--fixture-only]\n"
                 "       scan_bench --generate-only [--home DIR] [--scale F]\n",
                 stderr);
      return 2;
    }
  }
  const auto generateLarge = [scale](const fs::path& path) { return scanbench::generateLargeHome(path, scale); };
  const auto generateFixture = [](const fs::path& path) { return scanbench::generateFixtureHome(path); };
  for (const auto& [path, generate] :
       {std::pair<fs::path, std::function<scanbench::HomeShape(const fs::path&)>>{home, generateLarge},
        {fixture, generateFixture}}) {
    if (generateOnly && path == fixture) break;
    if (fs::exists(path / ".generated")) continue;
    fs::remove_all(path);
    const auto shape = generate(path);
    std::fprintf(stderr, "%s: %lld files, %lld directories, %d projects\n", path.c_str(),
                 static_cast<long long>(shape.files), static_cast<long long>(shape.directories), shape.projects);
  }
  if (generateOnly) return 0;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string target = home.string();
  std::printf("scan_bench: %u processors, load average before: %s\n", std::thread::hardware_concurrency(),
              loadAverage().c_str());
  if (!fixtureOnly) {
    // Warm the cache so every tool reads the same inodes from memory.
    (void)runProcess({"du", "-s", target});
    compare(("scan of " + target + ", warm cache").c_str(),
            {{"mossgate scan (catalogue + projects)", {self, "--scan", target}},
             {"du -s (coreutils)", {"du", "-s", "-B1", target}},
             {"gdu -n -p", {"gdu", "-n", "-p", target}},
             {"ncdu -0 -o /dev/null", {"ncdu", "-0", "-o", "/dev/null", target}}},
            rounds);
    compare("project discovery",
            {{"mossgate project discovery", {self, "--discover", target}},
             {"find -name node_modules -prune", {"sh", "-c", "find \"$0\" -name node_modules -prune | wc -l", target}}},
            rounds);
  }

  // BleachBit's matching cleaners on the fixture: what each finds. Its
  // preview adds up cleaners that overlap (system.cache holds the browsers'
  // caches too), so the two system cleaners alone are shown as well.
  const std::string fixtureHome = fixture.string();
  std::printf("\nbytes found on %s\n", fixtureHome.c_str());
  const Run ours = runProcess({self, "--scan", fixtureHome});
  std::printf("%-44s %s\n", "mossgate scan", ours.output.c_str());
  for (const char* cleaners : {"system.cache thumbnails.cache system.trash firefox.cache chromium.cache",
                               "system.cache system.trash"}) {
    const std::string bleachbit = std::string("HOME=\"$0\" bleachbit --preview ") + cleaners +
                                  " 2>/dev/null | grep -E 'recovered|deleted' | tr '\\n' ' '";
    const Run theirs = runProcess({"sh", "-c", bleachbit, fixtureHome});
    std::printf("bleachbit --preview %s: %s(exit %d)\n", cleaners, theirs.output.c_str(), theirs.exitStatus);
  }
  const Run du = runProcess({"sh", "-c", "du -s -B1 \"$0\"/.cache \"$0\"/.local/share/Trash | awk '{s+=$1} END {print s \" bytes (du: ~/.cache + Trash)\"}'", fixtureHome});
  std::printf("%-44s %s\n", "du -s -B1 ~/.cache ~/.local/share/Trash", du.output.c_str());
  std::printf("\nload average after: %s\n", loadAverage().c_str());
  return 0;
}
