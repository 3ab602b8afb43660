// The race campaign's swappers and canaries; see race_campaign_core.h.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/race-campaign/race_campaign_core.h"

#include "helper/removal/removal_handler.h"
#include "platform/oslog/logger.h"
#include "platform/posix/unique_fd.h"

namespace racecampaign {

namespace {

namespace fs = std::filesystem;

// Where one asker's campaign lies.
struct Places {
  fs::path caches;
  fs::path race;      // the component swapped
  fs::path tree;      // the path requested
  fs::path linkSlot;  // exchanged with directories of the tree
  fs::path documents;
  fs::path canaries;
  uid_t owner;
};

Places placesFor(Asker asker) {
  const bool user = asker == Asker::userInTmp;
  const fs::path caches = user ? "/tmp/race-caches" : "/Users/dev/Library/Caches";
  // The canaries lie where no request may reach: for the user they are
  // the user's own, outside every allowed root.
  const fs::path documents = user ? "/srv/race-documents" : "/Users/dev/Documents";
  return {caches, caches / "race", caches / "race" / "tree", caches / "race" / "link",
          documents, documents / "canary", user ? kUser : 0};
}

// The campaign running now; the swappers and deleters read it.
Places places = placesFor(Asker::rootInAHome);

// A place the asker does not own would make the campaign prove nothing; one
// gone meanwhile is a swapper's doing.
void giveOne(const fs::path& path, uid_t uid) {
  if (::lchown(path.c_str(), uid, uid) == 0 || errno == ENOENT) return;
  std::fprintf(stderr, "race campaign: cannot give %s to %u: %s\n", path.c_str(), uid, std::strerror(errno));
  std::abort();
}

// A tree or canary that cannot be laid out leaves nothing to measure: the
// campaign ends there, as it does for a place it cannot give away.
void layOut(const std::error_code& error, const fs::path& path) {
  if (!error) return;
  std::fprintf(stderr, "race campaign: cannot lay out %s: %s\n", path.c_str(), error.message().c_str());
  std::abort();
}

void makeDirectories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  layOut(error, path);
}

// Gives everything at and below `path` to `uid`, links themselves.
void giveTo(const fs::path& path, uid_t uid) {
  if (uid == 0) return;
  giveOne(path, uid);
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) giveOne(entry.path(), uid);
}

constexpr int kTopDirectories = 8;
constexpr int kSubdirectoriesEach = 8;
constexpr int kFilesEach = 4;
constexpr int kCanaryFiles = 64;

void touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) (void)::close(fd);
}

// Canaries where every link points: a folder of them, and a decoy "tree"
// that the requested path names once its component is swapped for a link.
void layOutCanaries() {
  for (const fs::path& folder : {places.canaries, places.documents / "tree", places.documents / "tree" / "d0"}) {
    makeDirectories(folder);
    for (int i = 0; i < kCanaryFiles / 4; ++i) touch(folder / ("canary" + std::to_string(i)));
  }
  makeDirectories(places.canaries / "sub");
  for (int i = 0; i < kCanaryFiles / 4; ++i) touch(places.canaries / "sub" / ("canary" + std::to_string(i)));
  giveTo(places.documents, places.owner);
}

int countCanaries() {
  int count = 0;
  for (const fs::path& folder : {places.canaries, places.canaries / "sub", places.documents / "tree", places.documents / "tree" / "d0"}) {
    int here = 0;
    for (int i = 0; i < kCanaryFiles / 4; ++i) {
      std::error_code gone;  // a canary that cannot be looked at is counted lost
      here += fs::exists(folder / ("canary" + std::to_string(i)), gone) ? 1 : 0;
    }
    if (here < kCanaryFiles / 4)
      std::fprintf(stderr, "  %d canaries lost in %s\n", kCanaryFiles / 4 - here, folder.c_str());
    count += here;
  }
  return count;
}

// Puts back whatever the swappers left, then lays out a fresh tree.
void layOutTree() {
  std::error_code ignored;
  if (fs::is_symlink(places.race, ignored)) fs::remove(places.race, ignored);
  if (!fs::exists(places.race, ignored) && fs::exists(places.caches / "race.aside", ignored))
    fs::rename(places.caches / "race.aside", places.race, ignored);
  fs::remove_all(places.race, ignored);
  fs::remove_all(places.caches / "race.aside", ignored);
  for (int top = 0; top < kTopDirectories; ++top) {
    for (int sub = 0; sub < kSubdirectoriesEach; ++sub) {
      const fs::path directory = places.tree / ("d" + std::to_string(top)) / ("s" + std::to_string(sub));
      makeDirectories(directory);
      for (int file = 0; file < kFilesEach; ++file) touch(directory / ("f" + std::to_string(file)));
    }
  }
  std::error_code linked;
  fs::create_directory_symlink(places.canaries, places.linkSlot, linked);
  layOut(linked, places.linkSlot);
  giveTo(places.caches, places.owner);
}

struct Swapper {
  const char* name;
  std::atomic<long> swaps{0};
};

// The swappers act relative to descriptors of the real folders they play
// with, never through a path that a swap may have turned into a link: an
// attacker moves only what they may move, and a swapper that carried the
// canaries into the tree itself would prove nothing about the deleter.
struct SwapFolders {
  int caches;  // holds the component swapped
  int race;    // the real folder of the tree, wherever the component swap put it
};

void exchangeLoop(const std::atomic<bool>& stop, Swapper& swapper, SwapFolders folders, unsigned seed) {
  std::minstd_rand random(seed);
  while (!stop) {
    const std::string victim = "tree/d" + std::to_string(random() % kTopDirectories);
    if (::renameat2(folders.race, victim.c_str(), folders.race, "link", RENAME_EXCHANGE) == 0) ++swapper.swaps;
  }
}

void asideLoop(const std::atomic<bool>& stop, Swapper& swapper, SwapFolders folders, unsigned seed) {
  std::minstd_rand random(seed);
  while (!stop) {
    const std::string top = "tree/d" + std::to_string(random() % kTopDirectories);
    const posix::UniqueFd holder(::openat(folders.race, top.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!holder) continue;  // exchanged for the link just now
    const std::string victim = "s" + std::to_string(random() % kSubdirectoriesEach);
    if (::renameat(holder.get(), victim.c_str(), folders.race, "aside") != 0) continue;
    if (::symlinkat(places.canaries.c_str(), holder.get(), victim.c_str()) == 0) ++swapper.swaps;
    std::this_thread::yield();
    (void)::unlinkat(holder.get(), victim.c_str(), 0);
    (void)::renameat(folders.race, "aside", holder.get(), victim.c_str());
  }
}

void componentLoop(const std::atomic<bool>& stop, Swapper& swapper, SwapFolders folders) {
  while (!stop) {
    if (::renameat(folders.caches, "race", folders.caches, "race.aside") != 0) continue;
    if (::symlinkat(places.documents.c_str(), folders.caches, "race") == 0) ++swapper.swaps;
    std::this_thread::yield();
    (void)::unlinkat(folders.caches, "race", 0);
    (void)::renameat(folders.caches, "race.aside", folders.caches, "race");
  }
}

}  // namespace

Outcome removeThroughHandler(Asker asker) {
  Outcome outcome;
  mossgate::Caller caller = mossgate::Caller::root();
  if (asker == Asker::userInTmp) caller = {.uid = kUser, .gid = kUser, .supplementaryGroups = {}};
  mossgate::handleRemovePaths({places.tree.string()}, caller, [&](bool success, std::optional<std::string>,
                                                           std::vector<std::string> rejected) {
    if (!rejected.empty()) {
      ++outcome.refused;
    } else if (success) {
      ++outcome.removed;
    } else {
      ++outcome.failed;
    }
  });
  return outcome;
}

Outcome removeByPath(Asker) {
  Outcome outcome;
  std::error_code error;
  fs::remove_all(places.tree, error);
  ++(error ? outcome.failed : outcome.removed);
  return outcome;
}

long campaign(const char* deleterName, Deleter remove, long trials, Asker asker) {
  places = placesFor(asker);
  makeDirectories(places.caches);
  giveTo(places.caches, places.owner);
  layOutCanaries();
  Swapper exchange{"exchange (RENAME_EXCHANGE with a link)"};
  Swapper aside{"aside (rename aside, link in its place)"};
  Swapper component{"component (path component swapped for a link)"};
  Outcome total;
  long canariesLost = 0, trialsWithLosses = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long trial = 0; trial < trials; ++trial) {
    layOutTree();
    std::atomic<bool> stop = false;
    std::vector<std::thread> swappers;
    const posix::UniqueFd caches(::open(places.caches.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const posix::UniqueFd race(::open(places.race.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const SwapFolders folders{caches.get(), race.get()};
    swappers.emplace_back([&] { exchangeLoop(stop, exchange, folders, static_cast<unsigned>(trial)); });
    swappers.emplace_back([&] { asideLoop(stop, aside, folders, static_cast<unsigned>(trial) + 1U); });
    swappers.emplace_back([&] { componentLoop(stop, component, folders); });
    const Outcome outcome = remove(asker);
    total.removed += outcome.removed;
    total.failed += outcome.failed;
    total.refused += outcome.refused;
    stop = true;
    for (std::thread& swapper : swappers) swapper.join();
    const int lost = kCanaryFiles - countCanaries();
    if (lost > 0) {
      ++trialsWithLosses;
      canariesLost += lost;
      layOutCanaries();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("Race campaign: %ld trials in %.1f s, %s against three swappers, %s\n", trials, seconds, deleterName,
              asker == Asker::userInTmp ? "for a user below /tmp (the user's own credentials)"
                                        : "for root in a developer's home");
  std::printf("  outcomes: %ld removed everything, %ld reported a failure, %ld refused (a link at admission)\n",
              total.removed, total.failed, total.refused);
  for (const Swapper* swapper : {&exchange, &aside, &component})
    std::printf("  swaps made, %-48s %ld\n", swapper->name, swapper->swaps.load());
  std::printf("  canaries lost: %ld in %ld trial(s) (%d laid out per trial)\n", canariesLost, trialsWithLosses,
              kCanaryFiles);
  return canariesLost;
}

}  // namespace racecampaign
