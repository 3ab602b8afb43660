// Deletion and admission throughput of the helper, beside named baselines.
//
//   removal_bench [--dir SCRATCH | --filesystems ext4,ext4-discard,xfs,btrfs,tmpfs [--images DIR]]
//                 [--rounds N] [--shapes tree,flat,million,node_modules]
//                 [--workers 2,4,8] [--closers 0,4,8,16] [--no-admission]
//
// Deletion, in four shapes: a tree of 200 000 files in 20 000 directories, a
// flat directory of 100 000 files, a flat directory of 1 000 000 files, and a
// node_modules-shaped tree (many small folders, nested packages). Identical
// fresh copies are removed by the helper's link-safe deletion (with its own
// worker count, with each count of --workers, with each count of --closers
// (the threads that only close removed directories), or with each pair of
// the two when both are given), acting for a user (every
// entry's owner judged) and with a user's credentials (not the million), by `rm -rf` and by
// std::filesystem::remove_all, in turn, for N rounds (one for the million);
// the median of each is printed with wall and CPU time, the ratio to
// `rm -rf`, and the peak resident memory of the process that removed it.
// Every contender runs in a child of its own, so CPU and memory are its alone.
// The trees are laid out in a folder of their own made inside SCRATCH (which
// may be a mount point), or, with --filesystems, on each of the named file
// systems in turn, each made with its own defaults on a sparse image in DIR
// (as root; see scratch_file_system.h), with a summary table per file system.
// Admission: a 100 000-path request through filterPaths, in a private root
// with a real home laid out, in paths per second.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/admission/locations.h"
#include "helper/admission/path_allowlist.h"
#include "removal/link_safe_removal.h"
#include "bench/removal/scratch_file_system.h"
#include "platform/oslog/logger.h"
#include "tools/sandbox/private_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopDirectories = 200;
constexpr int kSubdirectoriesEach = 99;  // 200 + 200 * 99 = 20 000 directories
constexpr int kFilesPerSubdirectory = 10;
constexpr int kFilesPerTopDirectory = 10;  // 200 * 99 * 10 + 200 * 10 = 200 000 files
constexpr int kFlatFiles = 100'000;
constexpr int kMillionFiles = 1'000'000;
constexpr int kScopes = 30;
constexpr int kPackagesPerScope = 100;  // 3 000 packages, 24 000 folders, 45 000 files

struct Cost {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMegabytes = 0;  // of the child that did the work, when it ran in one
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

// Runs `work` in a child process and measures it alone: wall, CPU and the
// child's peak resident memory.
Cost measureInChild(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  (void)::wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void makeEmptyFiles(const fs::path& directory, int count, const char* prefix = "f") {
  for (int f = 0; f < count; ++f) {
    const int fd = ::open((directory / (prefix + std::to_string(f))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) (void)::close(fd);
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

// Long names, as the hostile folder that once grew the helper to 79 MB had.
void makeMillion(const fs::path& root) {
  fs::create_directories(root);
  makeEmptyFiles(root, kMillionFiles, "an-entry-with-a-fairly-long-name-as-caches-have-");
  ::sync();
}

// Packages in scopes, each with a few files, a lib folder two deep, and two
// nested dependencies of its own, as npm lays out node_modules.
void makeNodeModules(const fs::path& root) {
  for (int scope = 0; scope < kScopes; ++scope) {
    for (int package = 0; package < kPackagesPerScope; ++package) {
      const fs::path folder = root / ("@scope" + std::to_string(scope)) / ("package" + std::to_string(package));
      fs::create_directories(folder / "lib" / "sub");
      makeEmptyFiles(folder, 4);
      makeEmptyFiles(folder / "lib", 3);
      makeEmptyFiles(folder / "lib" / "sub", 2);
      for (int dependency = 0; dependency < 2; ++dependency) {
        const fs::path nested = folder / "node_modules" / ("dependency" + std::to_string(dependency));
        fs::create_directories(nested / "lib");
        makeEmptyFiles(nested, 2);
        makeEmptyFiles(nested / "lib", 1);
      }
    }
  }
  ::sync();
}

struct Shape {
  const char* name;
  std::string description;
  void (*make)(const fs::path&);
  bool large = false;  // one round, and only the helper against rm -rf
};

void runRmRf(const fs::path& root) {
  ::execlp("rm", "rm", "-rf", "--", root.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The user a removal acts as in the contender that takes a user's
// credentials; any uid will do, it needs no account.
constexpr uid_t kBenchUser = 1000;

void giveTreeTo(const fs::path& top, uid_t uid) {
  (void)::lchown(top.c_str(), uid, uid);
  for (const auto& entry : fs::recursive_directory_iterator(top)) (void)::lchown(entry.path().c_str(), uid, uid);
}

std::function<void(const fs::path&)> helperRemoval(removal::RemovalOptions options) {
  return [options](const fs::path& root) {
    if (auto error = removal::removeItemWithoutFollowingLinks(root.string(), options))
      std::fprintf(stderr, "helper removal failed: %s\n", error->localizedDescription().c_str());
  };
}

// The medians of one contender on one shape.
struct Figures {
  std::string contender;
  double wall = 0;
  double cpu = 0;
  double peakMegabytes = 0;
};

std::vector<Figures> benchDeletion(const fs::path& scratch, int rounds, const Shape& shape,
                                   const std::vector<unsigned>& workers, const std::vector<unsigned>& closers) {
  struct Contender {
    std::string name;
    std::function<void(const fs::path&)> remove;
    std::vector<double> wall, cpu, memory;
    // When set, the tree is laid out in a folder of this user's, all of it
    // theirs, before the removal starts.
    std::optional<uid_t> treeOwner = std::nullopt;
  };
  std::vector<Contender> contenders;
  contenders.push_back({"rm -rf (baseline)", runRmRf, {}, {}, {}});
  contenders.push_back({"helper (link-safe, own worker count)", helperRemoval({}), {}, {}, {}});
  // What the inode windows of a big folder are worth, on each file system.
  removal::RemovalOptions batchesOnly;
  batchesOnly.inodeWindowFiles = 0;
  contenders.push_back({"helper, a read's batch at a time", helperRemoval(batchesOnly), {}, {}, {}});
  // Both counts given: every pair of them.
  const std::vector<unsigned> ownWorkers{0};
  const std::vector<unsigned>& workerCounts = workers.empty() && !closers.empty() ? ownWorkers : workers;
  for (const unsigned workerCount : workerCounts) {
    const auto addHelper = [&](std::optional<unsigned> closerCount) {
      removal::RemovalOptions options;
      options.workers = workerCount;
      options.directoryClosers = closerCount;
      std::string name = "helper";
      if (workerCount != 0) name += ", " + std::to_string(workerCount) + " workers";
      if (closerCount) name += ", " + std::to_string(*closerCount) + " directory closers";
      contenders.push_back({name, helperRemoval(options), {}, {}, {}});
    };
    if (closers.empty()) addHelper(std::nullopt);
    for (const unsigned closerCount : closers) addHelper(closerCount);
  }
  if (!shape.large) {
    // Root owns the files laid out here, so a rule for uid 0 removes them
    // all while judging every entry's owner, as a user's request does.
    removal::RemovalOptions forAUser;
    forAUser.owner = removal::OwnershipRule{.uid = 0, .root = scratch.string(), .rootOwnedEntriesToo = false};
    contenders.push_back({"helper, for a user (owners judged)", helperRemoval(forAUser), {}, {}, {}});
    // What a user's request below /tmp costs: every thread of the removal
    // takes the user's credentials, and the kernel judges every entry.
    removal::RemovalOptions asAUser;
    asAUser.actAs = posix::Credentials{kBenchUser, kBenchUser, {}};
    contenders.push_back(
        {"helper, with a user's credentials", helperRemoval(asAUser), {}, {}, {}, std::optional<uid_t>(kBenchUser)});
    contenders.push_back({"std::filesystem::remove_all", [](const fs::path& root) { fs::remove_all(root); }, {}, {}, {}});
  }
  if (shape.large) rounds = 1;
  std::printf("Deletion, %s: %s, %d round(s), scratch %s\n", shape.name, shape.description.c_str(), rounds,
              scratch.c_str());
  for (int round = 0; round < rounds; ++round) {
    for (auto& contender : contenders) {
      const fs::path folder = contender.treeOwner ? scratch / "user" : scratch;
      const fs::path tree = folder / "tree";
      shape.make(tree);
      if (contender.treeOwner) giveTreeTo(folder, *contender.treeOwner);
      const Cost cost = measureInChild([&] { contender.remove(tree); });
      if (fs::exists(tree)) {
        std::fprintf(stderr, "%s left the tree behind\n", contender.name.c_str());
        fs::remove_all(tree);
      }
      contender.wall.push_back(cost.wallSeconds);
      contender.cpu.push_back(cost.cpuSeconds);
      contender.memory.push_back(cost.peakMegabytes);
    }
  }
  const double baselineWall = median(contenders.front().wall);
  const double baselineCpu = median(contenders.front().cpu);
  std::printf("  %-38s %10s %10s %12s %12s %10s\n", "contender", "wall s", "cpu s", "wall/rm -rf", "cpu/rm -rf",
              "peak MB");
  std::vector<Figures> figures;
  for (const auto& contender : contenders) {
    figures.push_back({contender.name, median(contender.wall), median(contender.cpu),
                       *std::max_element(contender.memory.begin(), contender.memory.end())});
    const Figures& mine = figures.back();
    std::printf("  %-38s %10.3f %10.3f %12.2f %12.2f %10.1f\n", mine.contender.c_str(), mine.wall, mine.cpu,
                mine.wall / baselineWall, mine.cpu / baselineCpu, mine.peakMegabytes);
  }
  // Every round's wall time, so a noisy machine shows as such.
  if (rounds > 1) {
    for (const auto& contender : contenders) {
      std::printf("  %-38s", contender.name.c_str());
      for (const double wall : contender.wall) std::printf(" %7.3f", wall);
      std::printf("  (wall s, by round)\n");
    }
  }
  return figures;
}

// One line per shape: the helper's own strategy against rm -rf.
void printSummary(const std::string& fileSystem, const std::vector<std::pair<std::string, std::vector<Figures>>>& shapes) {
  std::printf("Summary, %s: the helper (own worker count) against rm -rf, medians\n", fileSystem.c_str());
  std::printf("  %-14s %9s %9s %8s %9s %9s %8s %9s\n", "shape", "rm wall", "wall", "x rm", "rm cpu", "cpu", "x rm",
              "peak MB");
  for (const auto& [shape, figures] : shapes) {
    const Figures& rm = figures.at(0);
    const Figures& helper = figures.at(1);
    std::printf("  %-14s %9.3f %9.3f %8.2f %9.3f %9.3f %8.2f %9.1f\n", shape.c_str(), rm.wall, helper.wall,
                helper.wall / rm.wall, rm.cpu, helper.cpu, helper.cpu / rm.cpu, helper.peakMegabytes);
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
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::printf("Admission: skipped (%s)\n", entered.problem().c_str());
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

// Counts from `least` to 64, separated by commas.
bool parseCounts(const char* list, unsigned long least, std::vector<unsigned>& counts) {
  for (const char* at = list; *at != '\0';) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(at, &end, 10);
    if (end == at || count < least || count > 64 || (*end != ',' && *end != '\0')) return false;
    counts.push_back(static_cast<unsigned>(count));
    at = *end == ',' ? end + 1 : end;
  }
  return true;
}

// A fresh folder for the trees inside `parent`, which is never removed
// itself: it may be a mount point.
std::optional<fs::path> makeScratchInside(const fs::path& parent) {
  std::error_code error;
  fs::create_directories(parent, error);
  std::string folder = (parent / "removal-bench.XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "removal_bench: cannot make a folder in %s: %s\n", parent.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  // Open to all, as a folder laid out for a user must be reachable by them.
  (void)::chmod(folder.c_str(), 0755);
  return fs::path(folder);
}

// Every wanted shape, in a scratch folder of its own inside `parent`.
std::optional<std::vector<std::pair<std::string, std::vector<Figures>>>> benchShapes(
    const fs::path& parent, int rounds, const std::string& wanted, const std::vector<unsigned>& workers,
    const std::vector<unsigned>& closers) {
  const auto scratch = makeScratchInside(parent);
  if (!scratch) return std::nullopt;
  const Shape shapes[] = {
      {"tree",
       std::to_string(kTopDirectories * (kSubdirectoriesEach * kFilesPerSubdirectory + kFilesPerTopDirectory)) +
           " files in " + std::to_string(kTopDirectories * (kSubdirectoriesEach + 1)) + " directories",
       makeTree},
      {"flat", std::to_string(kFlatFiles) + " files in one directory", makeFlat},
      {"million", std::to_string(kMillionFiles) + " files with long names in one directory", makeMillion, true},
      {"node_modules",
       std::to_string(kScopes * kPackagesPerScope) + " packages in " + std::to_string(kScopes) +
           " scopes, 8 folders and 15 files each",
       makeNodeModules},
  };
  std::vector<std::pair<std::string, std::vector<Figures>>> figures;
  for (const Shape& shape : shapes) {
    if (("," + wanted + ",").find("," + std::string(shape.name) + ",") != std::string::npos) {
      figures.emplace_back(shape.name, benchDeletion(*scratch, rounds, shape, workers, closers));
    }
  }
  fs::remove_all(*scratch);
  return figures;
}

// Images of this size hold the million files on each kind: mkfs.ext4 gives
// one inode per 16 KiB. Sparse, they take only what is written.
constexpr unsigned long long kImageBytes = 20ULL << 30;

bool benchFileSystems(const std::string& list, const fs::path& images, int rounds, const std::string& wanted,
                      const std::vector<unsigned>& workers, const std::vector<unsigned>& closers) {
  std::vector<bench::FileSystemKind> kinds;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, end - at);
    auto kind = bench::fileSystemKind(name);
    if (!kind) {
      std::string known;
      for (const std::string& each : bench::fileSystemKindNames()) known += (known.empty() ? "" : ",") + each;
      std::fprintf(stderr, "removal_bench: unknown file system \"%s\"; known: %s\n", name.c_str(), known.c_str());
      return false;
    }
    kinds.push_back(*kind);
    at = end + 1;
  }
  if (auto problem = bench::enterPrivateMountNamespace()) {
    std::fprintf(stderr, "removal_bench: --filesystems needs root: %s\n", problem->c_str());
    return false;
  }
  std::error_code error;
  fs::create_directories(images, error);
  bool allMade = true;
  for (const bench::FileSystemKind& kind : kinds) {
    std::string problem;
    const auto fileSystem = bench::ScratchFileSystem::make(kind, images.string(), kImageBytes, problem);
    if (!fileSystem) {
      std::fprintf(stderr, "removal_bench: cannot make %s: %s\n", kind.name.c_str(), problem.c_str());
      allMade = false;
      continue;
    }
    std::printf("== File system %s: %s, mounted at %s\n", kind.name.c_str(), kind.description.c_str(),
                fileSystem->mountPoint().c_str());
    std::fflush(stdout);
    if (auto figures = benchShapes(fileSystem->mountPoint(), rounds, wanted, workers, closers)) {
      printSummary(kind.name, *figures);
    } else {
      allMade = false;
    }
    std::fflush(stdout);
  }
  return allMade;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path buildDirectory = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  fs::path scratch = buildDirectory / "bench-scratch";
  fs::path images = buildDirectory / "bench-images";
  std::string fileSystems;
  int rounds = 3;
  std::string wanted = "tree,flat,million,node_modules";
  std::vector<unsigned> workers;
  std::vector<unsigned> closers;
  bool admission = true;
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--no-admission") == 0) {
      admission = false;
    } else if (std::strcmp(argv[i], "--dir") == 0 && valued) {
      scratch = argv[++i];
    } else if (std::strcmp(argv[i], "--filesystems") == 0 && valued) {
      fileSystems = argv[++i];
    } else if (std::strcmp(argv[i], "--images") == 0 && valued) {
      images = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && valued) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--shapes") == 0 && valued) {
      wanted = argv[++i];
    } else if (std::strcmp(argv[i], "--workers") == 0 && valued) {
      if (!parseCounts(argv[++i], 1, workers)) {
        std::fprintf(stderr, "removal_bench: --workers takes counts from 1 to 64, separated by commas\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--closers") == 0 && valued) {
      if (!parseCounts(argv[++i], 0, closers)) {
        std::fprintf(stderr, "removal_bench: --closers takes counts from 0 to 64, separated by commas\n");
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: removal_bench [--dir SCRATCH | --filesystems ext4,ext4-discard,xfs,btrfs,tmpfs "
                   "[--images DIR]] [--rounds N] [--shapes tree,flat,million,node_modules] "
                   "[--workers 2,4,8] [--closers 0,4,8,16] [--no-admission]\n");
      return 2;
    }
  }
  if (!fileSystems.empty()) {
    // The file systems are this process's own; admission is measured in a
    // run of its own.
    return benchFileSystems(fileSystems, images, rounds, wanted, workers, closers) ? 0 : 1;
  }
  if (!benchShapes(scratch, rounds, wanted, workers, closers)) return 1;
  if (admission) benchAdmission();
  return 0;
}
