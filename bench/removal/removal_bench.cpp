// Deletion and admission throughput of the helper, beside named baselines.
//
//   removal_bench [--dir SCRATCH] [--rounds N]
//
// Deletion, in two shapes: a tree of 200 000 files in 20 000 directories and
// a flat directory of 100 000 files. Identical fresh copies are removed by the
// helper's link-safe deletion, by `rm -rf` and by std::filesystem::remove_all,
// in turn, for N rounds; the median of each is printed with wall and CPU time
// and the ratio to `rm -rf`.
// Admission: a 100 000-path request through filterPaths, in a private root
// with a real home laid out, in paths per second.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helper/admission/locations.h"
#include "helper/admission/path_allowlist.h"
#include "platform/foundation/link_safe_removal.h"
#include "platform/oslog/logger.h"
#include "tools/sandbox/private_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopDirectories = 200;
constexpr int kSubdirectoriesEach = 99;  // 200 + 200 * 99 = 20 000 directories
constexpr int kFilesPerSubdirectory = 10;
constexpr int kFilesPerTopDirectory = 10;  // 200 * 99 * 10 + 200 * 10 = 200 000 files
constexpr int kFlatFiles = 100'000;

struct Cost {
  double wallSeconds = 0;
  double cpuSeconds = 0;
};

double cpuSecondsOf(int who) {
  rusage usage{};
  (void)::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost measure(const std::function<void()>& run) {
  const double cpuBefore = cpuSecondsOf(RUSAGE_SELF) + cpuSecondsOf(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  run();
  const auto end = std::chrono::steady_clock::now();
  const double cpuAfter = cpuSecondsOf(RUSAGE_SELF) + cpuSecondsOf(RUSAGE_CHILDREN);
  return {std::chrono::duration<double>(end - start).count(), cpuAfter - cpuBefore};
}

void makeEmptyFiles(const fs::path& directory, int count) {
  for (int f = 0; f < count; ++f) {
    FILE* file = std::fopen((directory / ("f" + std::to_string(f))).c_str(), "w");
    if (file != nullptr) std::fclose(file);
  }
}

void makeTree(const fs::path& root) {
  fs::create_directories(root);
  for (int top = 0; top < kTopDirectories; ++top) {
    const fs::path topDir = root / ("pkg" + std::to_string(top));
    fs::create_directory(topDir);
    makeEmptyFiles(topDir, kFilesPerTopDirectory);
    for (int sub = 0; sub < kSubdirectoriesEach; ++sub) {
      const fs::path subDir = topDir / ("d" + std::to_string(sub));
      fs::create_directory(subDir);
      makeEmptyFiles(subDir, kFilesPerSubdirectory);
    }
  }
  ::sync();
}

void makeFlat(const fs::path& root) {
  fs::create_directories(root);
  makeEmptyFiles(root, kFlatFiles);
  ::sync();
}

struct Shape {
  const char* name;
  std::string description;
  void (*make)(const fs::path&);
};

void runRmRf(const fs::path& root) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execlp("rm", "rm", "-rf", "--", root.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  (void)::waitpid(child, &status, 0);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void benchDeletion(const fs::path& scratch, int rounds, const Shape& shape) {
  struct Contender {
    const char* name;
    std::function<void(const fs::path&)> remove;
    std::vector<double> wall, cpu;
  };
  std::vector<Contender> contenders = {
      {"helper (link-safe, openat/unlinkat)",
       [](const fs::path& root) {
         if (auto error = foundation::removeItemWithoutFollowingLinks(root.string()))
           std::fprintf(stderr, "helper removal failed: %s\n", error->localizedDescription().c_str());
       },
       {},
       {}},
      {"rm -rf (baseline)", runRmRf, {}, {}},
      {"std::filesystem::remove_all", [](const fs::path& root) { fs::remove_all(root); }, {}, {}},
  };
  std::printf("Deletion, %s: %s, %d round(s), scratch %s\n", shape.name, shape.description.c_str(), rounds,
              scratch.c_str());
  for (int round = 0; round < rounds; ++round) {
    for (auto& contender : contenders) {
      const fs::path tree = scratch / "tree";
      shape.make(tree);
      const Cost cost = measure([&] { contender.remove(tree); });
      if (fs::exists(tree)) std::fprintf(stderr, "%s left the tree behind\n", contender.name);
      contender.wall.push_back(cost.wallSeconds);
      contender.cpu.push_back(cost.cpuSeconds);
    }
  }
  const double baselineWall = median(contenders[1].wall);
  const double baselineCpu = median(contenders[1].cpu);
  std::printf("  %-38s %10s %10s %12s %12s\n", "contender", "wall s", "cpu s", "wall/rm -rf", "cpu/rm -rf");
  for (const auto& contender : contenders) {
    const double wall = median(contender.wall);
    const double cpu = median(contender.cpu);
    std::printf("  %-38s %10.3f %10.3f %12.2f %12.2f\n", contender.name, wall, cpu, wall / baselineWall,
                cpu / baselineCpu);
  }
  // Every round's wall time, so a noisy machine shows as such.
  for (const auto& contender : contenders) {
    std::printf("  %-38s", contender.name);
    for (const double wall : contender.wall) std::printf(" %7.3f", wall);
    std::printf("  (wall s, by round)\n");
  }
}

// The baseline judges each path with tables built for it alone, as every
// path once did: the allowed roots and the resolved credential stores.
mossgate::AdmissionResult filterPathsWithPerPathTables(const std::vector<std::string>& paths,
                                                       const std::string& fallbackHome) {
  mossgate::AdmissionResult result;
  for (const std::string& path : paths) {
    const std::string home = mossgate::homeDirectoryForPath(path).value_or(fallbackHome);
    if (auto canonical = mossgate::admittedPath(path, mossgate::allowedRoots(home), home)) {
      result.admitted.push_back(std::move(*canonical));
    } else {
      result.rejected.push_back(path);
    }
  }
  return result;
}

// Admission, beside the per-path baseline, for root and for the home's user.
void benchAdmission() {
  // Runs in a private root so /Users/dev can be laid out for real.
  if (auto problem = sandbox::enterPrivateRoot()) {
    std::printf("Admission: skipped (%s)\n", problem->c_str());
    return;
  }
  for (int i = 0; i < 1000; ++i) fs::create_directories("/Users/dev/Library/Caches/app" + std::to_string(i));
  std::vector<std::string> paths;
  paths.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) {
    paths.push_back(i % 2 == 0 ? "/Users/dev/Library/Caches/app" + std::to_string(i % 1000)
                               : "/Users/dev/.npm/_cacache/missing" + std::to_string(i));
  }
  oslog::setSink([](const oslog::LogRecord&) {});
  const mossgate::AdmissionCaller dev{.homeDirectory = "/Users/dev", .unprivilegedUser = 501, .isAdministrator = false};
  struct Contender {
    const char* name;
    std::function<mossgate::AdmissionResult()> run;
  };
  const Contender contenders[] = {
      {"per-path tables (baseline)", [&] { return filterPathsWithPerPathTables(paths, "/var/root"); }},
      {"filterPaths, root caller", [&] { return mossgate::filterPaths(paths, "/var/root"); }},
      {"filterPaths, the home's own user", [&] { return mossgate::filterPaths(paths, dev); }},
  };
  std::printf("Admission: %zu paths, half of them existing, in one request\n", paths.size());
  // Paths per CPU second too: on a shared machine the wall time also counts waiting for a core.
  std::printf("  %-38s %10s %10s %12s %12s %10s\n", "contender", "wall s", "cpu s", "paths/s", "paths/cpu-s",
              "admitted");
  double baselineRate = 0;
  for (const Contender& contender : contenders) {
    size_t admitted = 0;
    const Cost cost = measure([&] { admitted = contender.run().admitted.size(); });
    const double rate = static_cast<double>(paths.size()) / cost.wallSeconds;
    if (baselineRate == 0) baselineRate = rate;
    std::printf("  %-38s %10.3f %10.3f %12.0f %12.0f %10zu  (%.2fx)\n", contender.name, cost.wallSeconds,
                cost.cpuSeconds, rate, static_cast<double>(paths.size()) / cost.cpuSeconds, admitted,
                rate / baselineRate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path scratch = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-scratch";
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) scratch = argv[i + 1];
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  fs::create_directories(scratch);
  const Shape shapes[] = {
      {"tree",
       std::to_string(kTopDirectories * (kSubdirectoriesEach * kFilesPerSubdirectory + kFilesPerTopDirectory)) +
           " files in " + std::to_string(kTopDirectories * (kSubdirectoriesEach + 1)) + " directories",
       makeTree},
      {"flat", std::to_string(kFlatFiles) + " files in one directory", makeFlat},
  };
  for (const Shape& shape : shapes) benchDeletion(scratch, rounds, shape);
  fs::remove_all(scratch);
  benchAdmission();
  return 0;
}
