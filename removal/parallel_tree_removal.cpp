#include "removal/parallel_tree_removal.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/directory_flags.h"
#include "platform/posix/thread_credentials.h"
#include "removal/directory_reader.h"
#include "removal/file_identity.h"
#include "removal/removal_strategy.h"
#include "removal/work_stack.h"

namespace removal {

namespace {

// Deeper directories are left in place with an error: nothing a developer
// tool writes is this deep, and a deliberately deep tree should not make the
// helper hold an unbounded chain of tasks.
constexpr size_t kMaxTreeDepth = 512;

// Trees with fewer directories than this are removed by the calling thread
// alone: starting threads would cost more than it saves.
constexpr size_t kDirectoriesBeforeHelpers = 32;

// A directory that has handed out this many subdirectories in one pass stops
// reading until they are done, so a folder of a million folders does not
// become a million tasks at once.
constexpr size_t kSubdirectoriesPerPass = 256;

// Past this many entries a batch's files are unlinked in inode order: on ext4
// that walks the inode table in order instead of jumping about it, which
// `rm -rf` (fts) also does and which is what makes it fast on big folders.
constexpr size_t kEntriesWorthSorting = 64;

// Each worker reads up to this much of a directory at once, and a batch's
// files are unlinked in inode order: the bigger the batch, the fewer passes
// over the inode table (`rm -rf` reads and sorts a whole directory). On a
// flat directory of 100 000 files, 0.84 s with this against 0.97 s with
// 64 KiB, rm -rf 1.04 s (medians of 7).
constexpr size_t kReadBufferBytes = 1 << 20;

// An inode window's names are flushed (sorted and unlinked) past this much,
// whatever their number: names run up to 255 bytes.
constexpr size_t kInodeWindowNameBytes = size_t{16} << 20;

// Inode windows go to a folder whose size says it holds a window's files or
// more, at this many bytes an entry (a cache's names are some 60 bytes).
// Smaller ones lose little to a batch at a time: a folder of 100 000 files
// went in 0.90x rm's wall time on ext4 that way, and in 1.05x in one window.
constexpr size_t kFolderBytesPerEntry = 64;

// The first read of a folder's inode numbers keeps at most this many (16 MB);
// past it every other one, then every fourth, and so on.
constexpr size_t kMostSampledInodes = size_t{1} << 21;

unsigned availableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 1;
}

std::string childPath(const std::string& parentPath, std::string_view name) {
  std::string path = parentPath;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// One directory of the tree. Its descriptor may be closed while it waits
// for its subdirectories and reopened from its parent's when needed again;
// `device` and `inode` make sure the reopened one is the same directory.
struct Directory : std::enable_shared_from_this<Directory> {
  std::shared_ptr<Directory> parent;  // none for the top
  std::string name;                   // its name in the parent
  size_t depth = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool isTop = false;  // the caller's directory: never closed here, never removed

  // Guarded by the descriptor table's lock.
  posix::UniqueFd fd;
  int borrowedFd = -1;  // the top's, owned by the caller
  unsigned pins = 0;    // workers using the descriptor right now
  bool reopening = false;
  std::list<std::shared_ptr<Directory>>::iterator idleAt;
  bool idle = false;

  // Its own pass over its entries plus one per subdirectory not yet done;
  // whoever brings it to zero removes the directory, or reads it again.
  std::atomic<size_t> unfinished{1};
  // Set when anything in it went since its current sweep (a reading from
  // the start to the end, in one pass or several) began.
  std::atomic<bool> progressed{false};
  // Only its own pass's worker, or whoever brings `unfinished` to zero,
  // touches these: one at a time.
  bool cut = false;       // its last pass stopped before the end of its entries
  bool sweepCut = false;  // some pass of the current sweep did
  off64_t resumeAt = 0;   // where the next pass reads on from
  bool emptied = false;   // a task to remove it, handed back by a closer
  unsigned passes = 0;
  bool inodeWindowsDone = false;

  // Built in one string from the top down, so that a folder's path costs its
  // length, and a deep chain's failures cost no more than its entries.
  [[nodiscard]] std::string path(const std::string& topPath) const {
    std::vector<const Directory*> below;
    for (const Directory* at = this; at->parent; at = at->parent.get()) below.push_back(at);
    std::string path = topPath;
    for (auto at = below.rbegin(); at != below.rend(); ++at) {
      if (!path.ends_with('/')) path += '/';
      path += (*at)->name;
    }
    return path;
  }
};

class DescriptorTable;

// A descriptor opened within the budget that no directory holds: closed,
// and its place given back, on every way out of its scope.
class BudgetedFd {
 public:
  BudgetedFd() = default;
  BudgetedFd(DescriptorTable& table, posix::UniqueFd fd) : table_(&table), fd_(std::move(fd)) {}
  BudgetedFd(BudgetedFd&& other) noexcept
      : table_(std::exchange(other.table_, nullptr)), fd_(std::move(other.fd_)) {}
  BudgetedFd& operator=(BudgetedFd&& other) noexcept {
    if (this != &other) {
      reset();
      table_ = std::exchange(other.table_, nullptr);
      fd_ = std::move(other.fd_);
    }
    return *this;
  }
  BudgetedFd(const BudgetedFd&) = delete;
  BudgetedFd& operator=(const BudgetedFd&) = delete;
  ~BudgetedFd() { reset(); }

  [[nodiscard]] int get() const { return fd_.get(); }
  explicit operator bool() const { return fd_.valid(); }
  [[nodiscard]] posix::UniqueFd release() {
    table_ = nullptr;
    return std::move(fd_);
  }
  void reset() noexcept;

 private:
  DescriptorTable* table_ = nullptr;
  posix::UniqueFd fd_;
};

// A directory's descriptor in use: the directory cannot be closed to make
// room while it lives, and is let go on every way out of its scope, an
// exception included.
class Pin {
 public:
  Pin() = default;
  Pin(DescriptorTable& table, std::shared_ptr<Directory> directory, int fd)
      : table_(&table), directory_(std::move(directory)), fd_(fd) {}
  Pin(Pin&& other) noexcept
      : table_(std::exchange(other.table_, nullptr)),
        directory_(std::move(other.directory_)),
        fd_(std::exchange(other.fd_, -1)) {}
  Pin& operator=(Pin&& other) noexcept {
    if (this != &other) {
      reset();
      table_ = std::exchange(other.table_, nullptr);
      directory_ = std::move(other.directory_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  ~Pin() { reset(); }

  [[nodiscard]] int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() noexcept;

 private:
  DescriptorTable* table_ = nullptr;
  std::shared_ptr<Directory> directory_;
  int fd_ = -1;
};

// The open directories of one removal, held within a budget. A directory in
// use is pinned; one that is not may be closed to make room and is reopened
// relative to its parent (pinned for the while) when it is used again. Idle
// directories are held by the table itself, so that one whose task was
// dropped (the walk stopped) is closed by the table and never left dangling.
class DescriptorTable {
 public:
  explicit DescriptorTable(size_t budget) : budget_(std::max<size_t>(budget, 2)) {}

  // The directory's descriptor, reopened if it was closed; empty with errno
  // set when it cannot be (EBUSY: something else now stands at its name).
  Pin pin(const std::shared_ptr<Directory>& directory) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (const int fd = pinIfOpenLocked(*directory); fd >= 0) return Pin(*this, directory, fd);
        if (!directory->reopening) break;
        changed_.wait(lock);
      }
      directory->reopening = true;
    }
    BudgetedFd opened;
    int code = 0;
    try {
      if (Pin parent = pin(directory->parent)) {
        opened = openDirectoryAt(parent.fd(), directory->name.c_str());
        code = errno;
      } else {
        code = errno;
      }
      const auto identity = opened ? fileIdentityAt(opened.get()) : std::nullopt;
      if (opened && (!identity || identity->device != directory->device || identity->inode != directory->inode)) {
        code = identity ? EBUSY : errno;
        opened.reset();
      }
    } catch (...) {
      doneReopening(*directory, {});
      throw;
    }
    // The descriptor is the directory's in the same step as the reopening
    // ends: a worker waiting for it must find it open, or it would reopen
    // the directory too and replace this descriptor while it is in use.
    const int fd = opened.get();
    if (!doneReopening(*directory, std::move(opened))) {
      errno = code;
      return {};
    }
    return Pin(*this, directory, fd);
  }

  // The directory's descriptor if it is open now, pinned; empty if it is not.
  Pin pinIfOpen(const std::shared_ptr<Directory>& directory) {
    const std::lock_guard lock(mutex_);
    const int fd = pinIfOpenLocked(*directory);
    return fd >= 0 ? Pin(*this, directory, fd) : Pin();
  }

  // Opens a directory within the budget, making room by closing an idle
  // one; empty with errno set when it cannot be opened.
  BudgetedFd openDirectoryAt(int parent, const char* name) {
    reserve();
    int fd = ::openat(parent, name, posix::kOpenDirectoryToRead);
    // The process may run short of descriptors before the budget does (other
    // connections use some too): an idle directory makes room then as well.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && closeOneIdle()) {
      fd = ::openat(parent, name, posix::kOpenDirectoryToRead);
    }
    if (fd < 0) {
      const int code = errno;
      release();
      errno = code;
      return {};
    }
    return BudgetedFd(*this, posix::UniqueFd(fd));
  }

  // A directory opened with openDirectoryAt() becomes `directory`'s, pinned.
  Pin adopt(const std::shared_ptr<Directory>& directory, BudgetedFd opened) {
    const int fd = opened.get();
    const std::lock_guard lock(mutex_);
    directory->fd = opened.release();
    directory->pins = 1;
    return Pin(*this, directory, fd);
  }

  // The directory is finished with: its descriptor, if it is open, leaves
  // the table for the caller.
  [[nodiscard]] BudgetedFd retire(Directory& directory) {
    if (directory.isTop) return {};
    const std::lock_guard lock(mutex_);
    leaveIdleLocked(directory);
    if (!directory.fd) return {};
    return BudgetedFd(*this, std::move(directory.fd));
  }

  // A retired descriptor of a removed directory, for a closer thread to
  // close: that close may wait on the disk. It holds its place in the
  // budget until then. A closer is woken only when the backlog outgrows
  // the closers awake, so that one wake-up serves several closes.
  void closeLater(BudgetedFd fd, std::shared_ptr<Directory> parent) {
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      toClose_.push_back({std::move(fd), std::move(parent)});
      wake = sleepingClosers_ > 0 && toClose_.size() > kBacklogPerAwakeCloser * awakeClosers_;
    }
    if (wake) closerWanted_.notify_one();
  }

  // For a closer thread: waits for a descriptor from closeLater(), closes it
  // and returns the parent it was handed with. None once asked to stop with
  // nothing left to close.
  std::optional<std::shared_ptr<Directory>> closeNext(std::stop_token token) {
    std::unique_lock lock(mutex_);
    ++awakeClosers_;
    if (toClose_.empty() && !token.stop_requested()) {
      --awakeClosers_;
      ++sleepingClosers_;
      closerWanted_.wait(lock, token, [this] { return !toClose_.empty(); });
      --sleepingClosers_;
      ++awakeClosers_;
    }
    if (toClose_.empty()) {
      --awakeClosers_;
      return std::nullopt;
    }
    Closing closing = std::move(toClose_.back());
    toClose_.pop_back();
    lock.unlock();
    closing.fd.reset();
    lock.lock();
    --awakeClosers_;
    return std::move(closing.parent);
  }

 private:
  friend class Pin;
  friend class BudgetedFd;

  // The closers keep up with a backlog of this many for each one awake.
  static constexpr size_t kBacklogPerAwakeCloser = 4;

  void unpin(const std::shared_ptr<Directory>& directory) {
    if (directory->isTop) return;
    const std::lock_guard lock(mutex_);
    if (--directory->pins == 0 && directory->fd) {
      directory->idleAt = idle_.insert(idle_.end(), directory);
      directory->idle = true;
      changed_.notify_all();
    }
  }

  // Ends a reopening; a descriptor it opened becomes the directory's,
  // pinned. Returns whether it did.
  bool doneReopening(Directory& directory, BudgetedFd opened) {
    const std::lock_guard lock(mutex_);
    directory.reopening = false;
    changed_.notify_all();
    if (!opened) return false;
    directory.fd = opened.release();
    directory.pins = 1;
    return true;
  }

  // While a directory is reopened it has no descriptor: -1 then too.
  int pinIfOpenLocked(Directory& directory) {
    if (directory.isTop) return directory.borrowedFd;
    if (!directory.fd) return -1;
    leaveIdleLocked(directory);
    ++directory.pins;
    return directory.fd.get();
  }

  void leaveIdleLocked(Directory& directory) {
    if (!directory.idle) return;
    // The caller holds the directory too: this is never its last reference.
    idle_.erase(directory.idleAt);
    directory.idle = false;
  }

  void reserve() {
    std::unique_lock lock(mutex_);
    while (open_ >= budget_) {
      if (!idle_.empty()) {
        closeIdleLocked();
        break;
      }
      // Every open directory is pinned by a worker that is about to let go
      // (the budget leaves room for each worker's two, and a pin is let go
      // on every way out of its scope), or is a closer's, who needs nothing
      // to close it.
      changed_.wait(lock);
    }
    ++open_;
  }

  void release() noexcept {
    const std::lock_guard lock(mutex_);
    --open_;
    changed_.notify_all();
  }

  bool closeOneIdle() {
    const std::lock_guard lock(mutex_);
    if (idle_.empty()) return false;
    closeIdleLocked();
    return true;
  }

  // The longest idle goes first: it is the furthest from being needed. When
  // the walk has stopped and dropped its task, the directory goes with it;
  // its going touches nothing of the table's.
  void closeIdleLocked() {
    Directory& oldest = *idle_.front();
    oldest.fd.reset();
    oldest.idle = false;
    idle_.pop_front();
    --open_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const size_t budget_;
  size_t open_ = 0;
  std::list<std::shared_ptr<Directory>> idle_;
  struct Closing {
    BudgetedFd fd;
    std::shared_ptr<Directory> parent;
  };
  std::vector<Closing> toClose_;
  std::condition_variable_any closerWanted_;
  size_t awakeClosers_ = 0;
  size_t sleepingClosers_ = 0;
};

void BudgetedFd::reset() noexcept {
  if (!fd_) return;
  fd_.reset();
  if (table_ != nullptr) table_->release();
}

void Pin::reset() noexcept {
  if (table_ != nullptr) table_->unpin(directory_);
  table_ = nullptr;
  directory_.reset();
  fd_ = -1;
}

// What a worker keeps from one task to the next.
struct WorkerState {
  DirectoryReader reader{kReadBufferBytes};
  std::vector<DirectoryEntry> entries;  // the batch read last
};

class TreeRemoval {
 public:
  // `topPath` names the top in errors, `failurePath` the item when the
  // removal as a whole fails.
  // `held` is a descriptor on the file system removed from, which chooses
  // the threads that the rules leave to the removal.
  TreeRemoval(const std::string& topPath, std::string failurePath, const TreeRules& rules, FirstError& errors,
              int held)
      : TreeRemoval(topPath, std::move(failurePath), rules, errors,
                    removalStrategyFor(held, rules.mountId, availableCores())) {}

 private:
  TreeRemoval(const std::string& topPath, std::string failurePath, const TreeRules& rules, FirstError& errors,
              const RemovalStrategy& strategy)
      : topPath_(topPath),
        failurePath_(std::move(failurePath)),
        rules_(rules),
        errors_(errors),
        workers_(std::min({rules.workers != 0 ? rules.workers : strategy.workers,
                           std::max(rules.mostWorkers.value_or(UINT_MAX), 1U),
                           static_cast<unsigned>(std::max<size_t>(rules.descriptorBudget / 2, 1))})),
        // A closer pins nothing: what it closes was counted when opened.
        closers_(std::min(rules.directoryClosers.value_or(strategy.directoryClosers),
                          rules.mostDirectoryClosers.value_or(UINT_MAX))),
        inodeWindowFiles_(rules.inodeWindowFiles.value_or(strategy.inodeWindowFiles)),
        descriptors_(rules.descriptorBudget) {}

 public:

  // Empties the directory open as `top`.
  void emptyTop(int top) {
    run(top, [&](const std::shared_ptr<Directory>& directory) { queue({directory}); });
  }

  // Removes the entry `name` of the directory open as `parent`.
  void removeEntryOf(int parent, const std::string& name) {
    run(parent, [&](const std::shared_ptr<Directory>& directory) {
      std::vector<std::shared_ptr<Directory>> subdirectories;
      struct stat info {};
      if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        recordEntryErrno(*directory, name.c_str());
      } else {
        const EntryKind kind = S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
        removeEntry(*directory, parent, {.name = name, .inode = info.st_ino, .kind = kind, .next = 0}, subdirectories);
      }
      queue(std::move(subdirectories));
      finishOne(directory);
    });
  }

 private:
  template <typename Start>
  void run(int top, Start start) {
    try {
      auto directory = std::make_shared<Directory>();
      directory->isTop = true;
      directory->borrowedFd = top;
      start(directory);
      work(std::stop_token{});
    } catch (const std::bad_alloc&) {
      stop(ENOMEM);
    } catch (...) {
      stop(ECANCELED);
    }
    // Joined here, before the outcome is read, whichever way the walk ended:
    // the closers first close what they were handed.
    for (std::jthread& helper : helpers_) helper.request_stop();
    helpers_.clear();
    if (const int code = stopCode_.load()) {
      errors_.record(foundation::NSError{code, failurePath_, false, stopRefusal(code)});
    }
  }

  // Takes tasks until the top is done or the walk stops.
  void work(std::stop_token token) {
    WorkerState state;
    while (std::optional<std::shared_ptr<Directory>> task = pending_.take(token)) {
      const bool survived = survives([&] {
        std::shared_ptr<Directory> next = std::move(*task);
        if (next->emptied) return finishOne(removeDirectory(std::move(next)));
        // A directory's first pass follows its opening, which leaves it pinned.
        if (next->isTop || next->passes > 0) return pass(next, descriptors_.pin(next), state);
        if (Pin pin = open(next)) return pass(next, std::move(pin), state);
        finishOne(std::move(next->parent));
      });
      if (!survived) return;
    }
  }

  // A helper worker acts with the same rights as the calling thread: the
  // user's, when the removal acts as a user. One that cannot stops the walk.
  void workAsTheUser(std::stop_token token) {
    if (rules_.actAs == nullptr) return work(std::move(token));
    const posix::ScopedThreadCredentials asUser(*rules_.actAs);
    if (!asUser.active()) return stop(asUser.error());
    work(std::move(token));
  }

  // Closes the removed directories handed to this thread, and finishes a
  // part of each one's parent. It goes on until none is left, even once
  // asked to stop or after a failure: a worker may be waiting for a place
  // in the budget that only a close frees.
  void closeRemoved(std::stop_token token) {
    while (std::optional<std::shared_ptr<Directory>> parent = descriptors_.closeNext(token)) {
      (void)survives([&] { finishOne(std::move(*parent), /*inCloser=*/true); });
    }
  }

  // One step of a thread's loop. A failure that throws (no memory, or a
  // test's seam) ends the whole removal: the other threads stop at their
  // next step. Returns whether the step ended normally.
  template <typename Step>
  bool survives(Step step) {
    try {
      step();
      return true;
    } catch (const std::bad_alloc&) {
      stop(ENOMEM);
    } catch (...) {
      stop(ECANCELED);
    }
    return false;
  }

  foundation::NSError::Refusal stopRefusal(int code) const {
    if (code == ENOMEM) return foundation::NSError::Refusal::none;
    if (rules_.allowance != nullptr && rules_.allowance->spent()) return foundation::NSError::Refusal::overWorkAllowance;
    if (rules_.allowance != nullptr && rules_.allowance->abandoned()) return foundation::NSError::Refusal::clientGone;
    return foundation::NSError::Refusal::stopped;
  }

  // Every entry met is charged to the request's allowance: once it is spent,
  // or its client has gone, the walk stops where it is.
  bool mayVisit() {
    if (stopped_) return false;
    if (rules_.allowance == nullptr || rules_.allowance->charge()) return true;
    stop(ECANCELED);
    return false;
  }

  void stop(int code) {
    int none = 0;
    (void)stopCode_.compare_exchange_strong(none, code);
    stopped_ = true;
    pending_.finish();
  }

  void seam(RemovalStep step, int directory, const char* name) const {
    if (rules_.seam != nullptr && *rules_.seam) (*rules_.seam)(step, directory, name);
  }

  // Opens a subdirectory relative to its parent and judges it on what was
  // opened. When it is no longer a directory, whatever stands there is
  // unlinked as itself; on another mount, or not the user's, it is reported
  // and left as it is. Returns it pinned, or empty.
  Pin open(const std::shared_ptr<Directory>& directory) {
    Directory& parent = *directory->parent;
    BudgetedFd opened;
    {
      const Pin parentPin = descriptors_.pin(directory->parent);
      if (!parentPin) {
        recordErrno(*directory);
        return {};
      }
      const int parentFd = parentPin.fd();
      const char* name = directory->name.c_str();
      seam(RemovalStep::openDirectory, parentFd, name);
      opened = descriptors_.openDirectoryAt(parentFd, name);
      if (!opened) {
        const int code = errno;
        if (code == ELOOP || code == ENOTDIR) {
          removeNonDirectory(parent, parentFd, name, nullptr);  // unlinkat never follows a link
        } else if (code == ENOENT) {
          parent.progressed = true;
        } else {
          errors_.record(code, directory->path(topPath_));
        }
        return {};
      }
    }
    const auto identity = fileIdentityAt(opened.get());
    const foundation::NSError::Refusal refusal = !identity                               ? foundation::NSError::Refusal::none
                                     : identity->mountId != rules_.mountId   ? foundation::NSError::Refusal::mountPoint
                                     : rules_.owners && !rules_.owners->admit(identity->owner)
                                         ? foundation::NSError::Refusal::notOwnedByCaller
                                         : foundation::NSError::Refusal::none;
    if (!identity || refusal != foundation::NSError::Refusal::none) {
      const int code = errno;
      opened.reset();
      if (!identity) {
        errors_.record(code, directory->path(topPath_));
      } else {
        refuse(refusal, directory->path(topPath_));
      }
      return {};
    }
    directory->device = identity->device;
    directory->inode = identity->inode;
    return descriptors_.adopt(directory, std::move(opened));
  }

  // One pass over an open directory, from where the last one stopped: each
  // batch read is acted on before the next is read. Files go at once;
  // subdirectories are handed out as tasks, at most a pass's worth: the
  // pass stops at the entry that reaches the limit, and the next one seeks
  // past it. A pass that reaches the end ends a sweep.
  void pass(const std::shared_ptr<Directory>& directory, Pin pin, WorkerState& state) {
    std::vector<std::shared_ptr<Directory>> subdirectories;
    directory->cut = false;
    if (!pin) {
      recordErrno(*directory);
    } else if (directory->passes++ > 0 && ::lseek(pin.fd(), directory->resumeAt, SEEK_SET) < 0) {
      // Reading from anywhere else could meet the same entries for ever.
      recordErrno(*directory);
    } else {
      const int fd = pin.fd();
      if (directory->resumeAt == 0) directory->progressed = false;  // a new sweep
      bool readable = true;
      if (wantsInodeWindows(*directory, fd)) {
        // Its files go first, and the pass reads what they leave from the start.
        directory->inodeWindowsDone = true;
        removeFilesInInodeWindows(*directory, fd, state);
        if (::lseek(fd, 0, SEEK_SET) < 0) {
          recordErrno(*directory);
          readable = false;
        }
      }
      while (readable && !stopped_) {
        std::vector<DirectoryEntry>& batch = state.entries;
        if (const int code = state.reader.read(fd, batch)) {
          errors_.record(code, directory->path(topPath_));
          break;
        }
        if (batch.empty()) break;
        const off64_t after = takeBatch(*directory, fd, batch, subdirectories);
        if (subdirectories.size() >= kSubdirectoriesPerPass) {
          directory->cut = directory->sweepCut = true;
          directory->resumeAt = after;
          break;
        }
      }
    }
    if (!directory->cut) directory->resumeAt = 0;
    pin.reset();
    queue(std::move(subdirectories));
    finishOne(directory);
  }

  // Acts on the front of a batch, up to the entry that brings the pass's
  // subdirectories to the limit (an entry whose kind is unknown counts, as
  // it may be one), and returns where reading goes on after it. Within it,
  // big batches go in inode order.
  off64_t takeBatch(Directory& directory, int fd, std::vector<DirectoryEntry>& batch,
                    std::vector<std::shared_ptr<Directory>>& subdirectories) {
    size_t taken = 0;
    for (size_t room = kSubdirectoriesPerPass - std::min(subdirectories.size(), kSubdirectoriesPerPass);
         taken < batch.size() && room > 0; ++taken) {
      if (batch[taken].kind != EntryKind::other) --room;
    }
    const off64_t after = batch[taken - 1].next;
    const auto front = std::span(batch).first(taken);
    if (front.size() >= kEntriesWorthSorting) {
      std::ranges::sort(front, [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.inode < b.inode; });
    }
    takeEntries(directory, fd, front, subdirectories);
    return after;
  }

  // A folder whose size says it holds a window's files or more, met for the
  // first time, when the file system gains by inode order.
  bool wantsInodeWindows(const Directory& directory, int fd) const {
    if (inodeWindowFiles_ == 0 || directory.inodeWindowsDone || directory.passes != 1) return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 &&
           static_cast<size_t>(std::max<off_t>(info.st_size, 0)) >= inodeWindowFiles_ * kFolderBytesPerEntry;
  }

  // Unlinks the files of a folder bigger than one read in windows of inode
  // numbers across the whole folder, each window in inode order, so that
  // every block of the inode table is dirtied about once, as when `rm -rf`
  // sorts the whole folder, in bounded memory. Each window is one more read
  // of the folder. Directories, entries the file system does not type, and
  // anything a failed read leaves are left for the pass that follows.
  void removeFilesInInodeWindows(Directory& directory, int fd, WorkerState& state) {
    const std::vector<ino64_t> bounds = inodeWindowBounds(fd, state);
    if (bounds.empty()) return;
    // Reserved whole, so that growing never holds two copies at once.
    std::string names;
    names.reserve(std::min(inodeWindowFiles_ * 64, kInodeWindowNameBytes));
    std::vector<std::pair<ino64_t, size_t>> files;  // inode number, name's offset in `names`
    files.reserve(inodeWindowFiles_);
    const auto flush = [&] {
      std::ranges::sort(files);
      for (const auto& [inode, at] : files) {
        if (!mayVisit()) break;
        removeNonDirectory(directory, fd, names.c_str() + at, nullptr);  // one now a directory: the pass's
      }
      files.clear();
      names.clear();
    };
    for (size_t window = 0; window + 1 < bounds.size() && !stopped_; ++window) {
      if (::lseek(fd, 0, SEEK_SET) < 0) return;
      const bool last = window + 2 == bounds.size();
      while (!stopped_) {
        if (state.reader.read(fd, state.entries) != 0 || state.entries.empty()) break;
        for (const DirectoryEntry& entry : state.entries) {
          if (entry.kind != EntryKind::other || entry.inode < bounds[window]) continue;
          if (!last && entry.inode >= bounds[window + 1]) continue;
          if (files.size() == inodeWindowFiles_ || names.size() + entry.name.size() >= kInodeWindowNameBytes) flush();
          files.emplace_back(entry.inode, names.size());
          names.append(entry.name);
          names.push_back('\0');
        }
      }
      flush();
    }
  }

  // Reads the folder from its start for its files' inode numbers, and
  // returns where each window of about inodeWindowFiles_ files begins, then
  // where the last one ends; nothing when the read fails or finds no file.
  std::vector<ino64_t> inodeWindowBounds(int fd, WorkerState& state) {
    std::vector<ino64_t> sampled;
    size_t files = 0;
    size_t stride = 1;  // one file in this many is sampled
    if (::lseek(fd, 0, SEEK_SET) < 0) return {};
    while (!stopped_) {
      if (state.reader.read(fd, state.entries) != 0) return {};
      if (state.entries.empty()) break;
      for (const DirectoryEntry& entry : state.entries) {
        if (entry.kind != EntryKind::other || files++ % stride != 0) continue;
        if (sampled.size() == kMostSampledInodes) {
          for (size_t i = 0; i < sampled.size() / 2; ++i) sampled[i] = sampled[2 * i];
          sampled.resize(sampled.size() / 2);
          stride *= 2;
        }
        sampled.push_back(entry.inode);
      }
    }
    if (sampled.empty()) return {};
    std::ranges::sort(sampled);
    const size_t perWindow = std::max<size_t>(inodeWindowFiles_ / stride, 1);
    std::vector<ino64_t> bounds{0};
    for (size_t at = perWindow; at < sampled.size(); at += perWindow) bounds.push_back(sampled[at]);
    bounds.push_back(std::numeric_limits<ino64_t>::max());
    return bounds;
  }

  void takeEntries(Directory& directory, int fd, std::span<const DirectoryEntry> entries,
                   std::vector<std::shared_ptr<Directory>>& subdirectories) {
    for (const DirectoryEntry& entry : entries) {
      if (stopped_) return;
      removeEntry(directory, fd, entry, subdirectories);
    }
  }

  // `directory` is open as `fd` and pinned.
  void removeEntry(Directory& directory, int fd, const DirectoryEntry& entry,
                   std::vector<std::shared_ptr<Directory>>& subdirectories) {
    if (!mayVisit()) return;
    const std::string name(entry.name);
    EntryKind kind = entry.kind;
    if (kind == EntryKind::unknown) {
      struct stat info {};
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) errors_.record(errno, childPath(directory.path(topPath_), name));
        return;
      }
      kind = S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
    }
    if (kind == EntryKind::directory) {
      addSubdirectory(directory, name, subdirectories);
    } else {
      removeNonDirectory(directory, fd, name.c_str(), &subdirectories);
    }
  }

  // Unlinks an entry that was not a directory when read. One that has become
  // a directory since is descended into, when the caller can take it.
  void removeNonDirectory(Directory& directory, int fd, const char* name,
                          std::vector<std::shared_ptr<Directory>>* subdirectories) {
    if (rules_.owners) {
      seam(RemovalStep::judgeEntry, fd, name);
      const auto identity = fileIdentityAt(fd, name);
      if (!identity) {
        if (errno != ENOENT) recordEntryErrno(directory, name);
        return;
      }
      if (identity->isDirectory() && subdirectories != nullptr) {
        addSubdirectory(directory, name, *subdirectories);
        return;
      }
      if (identity->mountId != rules_.mountId) return refuse(foundation::NSError::Refusal::mountPoint, directory, name);
      if (!rules_.owners->admit(identity->owner)) return refuse(foundation::NSError::Refusal::notOwnedByCaller, directory, name);
    }
    seam(RemovalStep::unlinkEntry, fd, name);
    if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) {
      directory.progressed = true;
      return;
    }
    if (errno == EISDIR && subdirectories != nullptr) {  // replaced by a directory since it was read
      addSubdirectory(directory, name, *subdirectories);
      return;
    }
    const int code = errno;
    // A file bind-mounted over a file cannot be unlinked (EBUSY): say that
    // it is a mount point rather than that it is in use.
    if (code == EBUSY) {
      const auto identity = fileIdentityAt(fd, name);
      if (identity && identity->mountId != rules_.mountId) return refuse(foundation::NSError::Refusal::mountPoint, directory, name);
    }
    errors_.record(code, childPath(directory.path(topPath_), name));
  }

  void addSubdirectory(Directory& parent, const std::string& name,
                       std::vector<std::shared_ptr<Directory>>& subdirectories) {
    if (parent.depth + 1 >= kMaxTreeDepth) return refuse(foundation::NSError::Refusal::nestedTooDeeply, parent, name.c_str());
    auto child = std::make_shared<Directory>();
    child->parent = parent.shared_from_this();
    child->name = name;
    child->depth = parent.depth + 1;
    parent.unfinished.fetch_add(1, std::memory_order_relaxed);
    subdirectories.push_back(std::move(child));
  }

  // Queues directories for whichever worker is free.
  void queue(std::vector<std::shared_ptr<Directory>> tasks) {
    if (tasks.empty()) return;
    const size_t directoriesSeen = pending_.push(tasks);
    if (!helpersStarted_ && directoriesSeen >= kDirectoriesBeforeHelpers) {
      helpersStarted_ = true;
      // Only the calling thread runs before this point, so only it starts
      // helpers; they are joined in run(), or by their own destructors.
      // Closers first: a worker that finds none closes directories itself.
      startHelpers(closers_, [this](std::stop_token token) { closeRemoved(std::move(token)); });
      closersStarted_ = !helpers_.empty();
      startHelpers(workers_ - 1, [this](std::stop_token token) { workAsTheUser(std::move(token)); });
    }
  }

  template <typename Job>
  void startHelpers(unsigned count, Job job) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        helpers_.emplace_back(job);
      } catch (const std::system_error&) {
        return;  // no more threads to be had: the ones there are finish the tree
      }
    }
  }

  // One part of a directory is done. When it was the last, a directory cut
  // short is read again; any other is removed, which may finish its parent
  // in turn. A closer hands the removal to the workers: it would need
  // descriptors, and a closer must never wait for one.
  void finishOne(std::shared_ptr<Directory> directory, bool inCloser = false) {
    while (directory && directory->unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // A pass cut short is taken up where it stopped. A sweep that was cut
      // is made again from the start while it removes something: a file
      // system whose reading positions shift as entries go may have skipped
      // some. Entries that fail are not met again and again for nothing.
      const bool readOn = directory->cut || (directory->sweepCut && directory->progressed.exchange(false));
      if (readOn && !stopped_) {
        if (!directory->cut) directory->sweepCut = false;
        directory->unfinished.store(1, std::memory_order_relaxed);
        queue({std::move(directory)});
        return;
      }
      if (directory->isTop) {
        pending_.finish();
        return;
      }
      if (inCloser) {
        directory->emptied = true;
        queue({std::move(directory)});
        return;
      }
      directory = removeDirectory(std::move(directory));
    }
  }

  // Removes an emptied directory, then closes it. Returns its parent, or
  // none when a closer closes it and goes on with the parent.
  //
  // The order matters for speed. A directory's blocks are freed when its
  // last reference goes, and on a disk that discards freed blocks that
  // waits on the disk. Removed while it is still open, it is freed at the
  // close instead of inside the removal, which holds the parent's lock; and
  // handed to a closer, its wait overlaps the others' and the worker's work.
  // The parent is removed only once that close is done: a directory's
  // removal waits, spinning, for the closes of its subdirectories.
  std::shared_ptr<Directory> removeDirectory(std::shared_ptr<Directory> directory) {
    BudgetedFd own = descriptors_.retire(*directory);
    std::shared_ptr<Directory> parent = directory->parent;
    {
      Pin parentPin = descriptors_.pinIfOpen(parent);
      if (!parentPin) {
        // Reopening the parent takes a place in the budget: this directory's
        // is given up first, or workers doing the same could hold them all.
        own.reset();
        parentPin = descriptors_.pin(parent);
      }
      if (!parentPin) {
        recordErrno(*directory, ErrorMoment::afterContents);
      } else {
        seam(RemovalStep::removeDirectory, parentPin.fd(), directory->name.c_str());
        if (::unlinkat(parentPin.fd(), directory->name.c_str(), AT_REMOVEDIR) == 0) {
          parent->progressed = true;
        } else {
          recordErrno(*directory, ErrorMoment::afterContents);
        }
      }
    }
    if (own && closersStarted_) {
      descriptors_.closeLater(std::move(own), std::move(parent));
      return nullptr;
    }
    return parent;
  }

  void refuse(foundation::NSError::Refusal refusal, const std::string& path) {
    const int code = refusal == foundation::NSError::Refusal::mountPoint       ? EXDEV
                     : refusal == foundation::NSError::Refusal::nestedTooDeeply ? ELOOP
                                                                    : EPERM;
    errors_.refuse(refusal, code, path);
  }
  void refuse(foundation::NSError::Refusal refusal, const Directory& directory, const char* name) {
    refuse(refusal, childPath(directory.path(topPath_), name));
  }

  // errno is read before the path is built: building it may allocate, and
  // an allocation may change errno.
  void recordErrno(const Directory& directory, ErrorMoment moment = ErrorMoment::beforeContents) {
    const int code = errno;
    errors_.record(foundation::NSError{code, directory.path(topPath_)}, moment);
  }
  void recordEntryErrno(const Directory& directory, const char* name) {
    const int code = errno;
    errors_.record(code, childPath(directory.path(topPath_), name));
  }

  const std::string& topPath_;
  const std::string failurePath_;
  const TreeRules& rules_;
  FirstError& errors_;
  const unsigned workers_;
  const unsigned closers_;
  const size_t inodeWindowFiles_;
  DescriptorTable descriptors_;

  WorkStack<std::shared_ptr<Directory>> pending_;
  bool helpersStarted_ = false;  // only the calling thread starts helpers
  // Written before any helper starts, read by all after.
  bool closersStarted_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<int> stopCode_{0};
  // Last, so that they are joined before anything they use goes.
  std::vector<std::jthread> helpers_;
};

}  // namespace

void removeEntryTree(int parent, const std::string& parentPath, const std::string& name, const TreeRules& rules,
                     FirstError& errors) {
  TreeRemoval(parentPath, childPath(parentPath, name), rules, errors, parent).removeEntryOf(parent, name);
}

void emptyDirectoryTree(posix::UniqueFd top, const std::string& topPath, const TreeRules& rules, FirstError& errors) {
  TreeRemoval(topPath, topPath, rules, errors, top.get()).emptyTop(top.get());
}

void emptyDirectoryTree(posix::UniqueFd top, const std::string& topPath, std::uint64_t mountId, FirstError& errors) {
  TreeRules rules;
  rules.mountId = mountId;
  emptyDirectoryTree(std::move(top), topPath, rules, errors);
}

}  // namespace removal
