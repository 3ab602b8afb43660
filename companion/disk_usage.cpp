#include "companion/disk_usage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "companion/hard_link_groups.h"
#include "platform/foundation/ns_string_path.h"
#include "platform/posix/directory_flags.h"
#include "platform/posix/unique_fd.h"
#include "removal/directory_descent.h"
#include "removal/directory_reader.h"
#include "removal/work_stack.h"

namespace mossgate::companion {

namespace {

using SharedFd = std::shared_ptr<const posix::UniqueFd>;

constexpr unsigned kMostThreads = 8;

// A directory still to read, named relative to its parent's descriptor. The
// parent stays open only while some of its subdirectories wait, so open
// descriptors grow with depth, not with the width of a directory.
struct DirectoryWork {
  SharedFd parent;
  std::string name;
  std::string path;  // for reports only, never opened
  size_t tree = 0;
  std::uint64_t mountId = 0;  // the mount the walk stays on
  size_t part = HardLinkGroups::kNoPart;  // the first-level folder it is in, when parts are measured
  bool root = false;
};

struct TreeTotals {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::int64_t> items{0};
  std::atomic<std::int64_t> newestModified{0};
};

struct PartTotals : TreeTotals {
  PartTotals(size_t ofTree, std::string partName) : tree(ofTree), name(std::move(partName)) {}
  size_t tree;
  std::string name;
};

void raiseTo(std::atomic<std::int64_t>& newest, std::int64_t seconds) {
  std::int64_t seen = newest.load(std::memory_order_relaxed);
  while (seconds > seen && !newest.compare_exchange_weak(seen, seconds, std::memory_order_relaxed)) {
  }
}

class ParallelWalk {
 public:
  ParallelWalk(size_t trees, const DiskUsageOptions& options)
      : totals_(trees), unreadable_(trees), waiting_(trees), progress_(options.progress),
        treeMeasured_(options.treeMeasured), sharedLinks_(options.sharedLinks), partsOf_(options.partsOf),
        filesPart_(trees, HardLinkGroups::kNoPart) {
    partsOf_.resize(trees, false);
  }

  // Counts one entry's own blocks; a multiply linked one's wait for the end.
  void countEntry(size_t tree, const struct stat& status) {
    add(tree, ownBytes(tree, status), 1);
    raiseTo(totals_[tree].newestModified, status.st_mtim.tv_sec);
  }

  // A root that is not a directory is measured as soon as it is counted.
  void rootCounted(size_t tree) {
    if (waiting_[tree].load() == 0) finished(tree);
  }

  void push(std::vector<DirectoryWork> work) {
    if (work.empty()) return;
    for (const auto& item : work) waiting_[item.tree].fetch_add(1);
    pending_.fetch_add(work.size(), std::memory_order_relaxed);
    (void)stack_.push(work);
  }

  // Once nothing is left to read: the walk may also start with nothing.
  void startedAll() {
    if (pending_.load() == 0) stack_.finish();
  }

  void run(unsigned threads) {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
    work();
  }

  std::vector<TreeUsage> results() {
    std::vector<TreeUsage> usage(totals_.size());
    const size_t sharedBefore = sharedLinks_ != nullptr ? sharedLinks_->size() : 0;
    const std::vector<std::int64_t> linked = links_.settledBytes(totals_.size(), sharedLinks_);
    if (progress_ != nullptr && sharedLinks_ != nullptr) {
      for (size_t i = sharedBefore; i < sharedLinks_->size(); ++i) {
        progress_->bytes.fetch_add((*sharedLinks_)[i].bytes, std::memory_order_relaxed);
      }
    }
    for (size_t i = 0; i < usage.size(); ++i) {
      if (progress_ != nullptr) progress_->bytes.fetch_add(linked[i], std::memory_order_relaxed);
      usage[i].bytes = totals_[i].bytes.load() + linked[i];
      usage[i].items = totals_[i].items.load();
      usage[i].newestModified = totals_[i].newestModified.load();
      usage[i].unreadableDirectories = std::move(unreadable_[i]);
      std::ranges::sort(usage[i].unreadableDirectories);
    }
    const std::vector<std::int64_t> partLinks = links_.settledPartBytes(parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i) {
      const PartTotals& part = parts_[i];
      usage[part.tree].parts.push_back({.name = part.name,
                                        .bytes = part.bytes.load() + partLinks[i],
                                        .items = part.items.load(),
                                        .newestModified = part.newestModified.load()});
    }
    for (TreeUsage& tree : usage) {
      std::ranges::stable_sort(tree.parts, [](const TreePart& a, const TreePart& b) { return a.bytes > b.bytes; });
    }
    return usage;
  }

 private:
  void add(size_t tree, std::int64_t bytes, std::int64_t items) {
    totals_[tree].bytes.fetch_add(bytes, std::memory_order_relaxed);
    totals_[tree].items.fetch_add(items, std::memory_order_relaxed);
    if (progress_ != nullptr) {
      progress_->bytes.fetch_add(bytes, std::memory_order_relaxed);
      progress_->items.fetch_add(items, std::memory_order_relaxed);
    }
  }

  void work() {
    removal::DirectoryReader reader;
    std::vector<removal::DirectoryEntry> batch;
    while (std::optional<DirectoryWork> item = stack_.take()) {
      const size_t tree = item->tree;
      readDirectory(std::move(*item), reader, batch);
      // Its subdirectories were queued first, so the count reaches zero only
      // once the whole tree is read.
      if (waiting_[tree].fetch_sub(1) == 1) finished(tree);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) stack_.finish();
    }
  }

  void readDirectory(DirectoryWork item, removal::DirectoryReader& reader,
                     std::vector<removal::DirectoryEntry>& batch) {
    auto directory = std::make_shared<posix::UniqueFd>(::openat(item.parent->get(), item.name.c_str(), posix::kOpenDirectoryToRead));
    item.parent.reset();
    if (!directory->valid()) {
      // Gone or replaced by a link since it was listed: nothing to count.
      if (errno == EACCES || errno == EPERM) noteUnreadable(item);
      return;
    }
    struct statx where {};
    if (::statx(directory->get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &where) != 0) return;
    if (item.mountId != where.stx_mnt_id) return;  // a mount point: its contents are not ours
    const std::uint64_t mountId = where.stx_mnt_id;
    const dev_t device = makedev(where.stx_dev_major, where.stx_dev_minor);

    // A root whose parts are measured gives each folder in it a part of its own.
    const bool splitting = item.root && partsOf_[item.tree];
    std::int64_t bytes = 0;
    std::int64_t items = 0;
    std::int64_t newest = 0;
    std::vector<DirectoryWork> subdirectories;
    for (;;) {
      if (reader.read(directory->get(), batch) != 0) {
        noteUnreadable(item);
        break;
      }
      if (batch.empty()) break;
      for (const removal::DirectoryEntry& entry : batch) {
        const std::string name(entry.name);
        struct stat status {};
        if (::fstatat(directory->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const size_t part = splitting ? partFor(item.tree, name, status) : item.part;
        const std::int64_t own = ownBytes(item.tree, status, part);
        ++items;
        bytes += own;
        newest = std::max<std::int64_t>(newest, status.st_mtim.tv_sec);
        if (splitting) addToPart(part, own, 1, status.st_mtim.tv_sec);
        if (S_ISDIR(status.st_mode) && status.st_dev == device) {
          subdirectories.push_back(
              {.parent = directory, .name = name, .path = item.path + "/" + name, .tree = item.tree,
               .mountId = mountId, .part = part, .root = false});
        }
      }
    }
    add(item.tree, bytes, items);
    raiseTo(totals_[item.tree].newestModified, newest);
    if (!splitting && item.part != HardLinkGroups::kNoPart) addToPart(item.part, bytes, items, newest);
    push(std::move(subdirectories));
  }

  // A folder at a split root's first level is a part; its files share one.
  size_t partFor(size_t tree, const std::string& name, const struct stat& status) {
    if (!S_ISDIR(status.st_mode) && filesPart_[tree] != HardLinkGroups::kNoPart) return filesPart_[tree];
    const std::lock_guard lock(partsMutex_);
    parts_.emplace_back(tree, S_ISDIR(status.st_mode) ? name : std::string());
    if (!S_ISDIR(status.st_mode)) filesPart_[tree] = parts_.size() - 1;
    return parts_.size() - 1;
  }

  // Parts are only ever appended to, so one found by its number stays put.
  void addToPart(size_t part, std::int64_t bytes, std::int64_t items, std::int64_t newest) {
    PartTotals* totals = nullptr;
    {
      const std::lock_guard lock(partsMutex_);
      totals = &parts_[part];
    }
    totals->bytes.fetch_add(bytes, std::memory_order_relaxed);
    totals->items.fetch_add(items, std::memory_order_relaxed);
    raiseTo(totals->newestModified, newest);
  }

  std::int64_t ownBytes(size_t tree, const struct stat& status, size_t part = HardLinkGroups::kNoPart) {
    if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) {
      links_.offer(tree, status, part);
      return 0;
    }
    return static_cast<std::int64_t>(status.st_blocks) * 512;
  }

  void finished(size_t tree) {
    if (!treeMeasured_) return;
    TreeUsage usage;
    usage.bytes = totals_[tree].bytes.load();
    usage.items = totals_[tree].items.load();
    usage.newestModified = totals_[tree].newestModified.load();
    usage.present = true;
    {
      const std::lock_guard lock(mutex_);
      usage.unreadableDirectories = unreadable_[tree];
    }
    treeMeasured_(tree, usage);
  }

  void noteUnreadable(const DirectoryWork& item) {
    if (progress_ != nullptr) progress_->unreadableDirectories.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    unreadable_[item.tree].push_back(item.path);
  }

  std::vector<TreeTotals> totals_;
  std::vector<std::vector<std::string>> unreadable_;  // guarded by mutex_
  std::vector<std::atomic<size_t>> waiting_;  // directories of each tree queued or being read
  ScanProgress* progress_;
  std::function<void(size_t, const TreeUsage&)> treeMeasured_;
  std::vector<SharedLinks>* sharedLinks_;
  std::vector<bool> partsOf_;
  std::vector<size_t> filesPart_;  // each tree's part for files at its first level; read by its root's reader only
  std::deque<PartTotals> parts_;   // appended under partsMutex_, which also guards the lookup
  std::mutex partsMutex_;
  HardLinkGroups links_;

  std::mutex mutex_;  // guards unreadable_
  removal::WorkStack<DirectoryWork> stack_;
  std::atomic<size_t> pending_{0};  // queued or being read
};

unsigned threadCount(unsigned requested) {
  if (requested != 0) return requested;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

}  // namespace

std::vector<TreeUsage> measureTrees(const std::string& base, const std::vector<std::string>& relativePaths,
                                    const DiskUsageOptions& options) {
  ParallelWalk walk(relativePaths.size(), options);
  std::vector<bool> present(relativePaths.size(), false);
  const auto baseFd = std::make_shared<const posix::UniqueFd>(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto rootFd = std::make_shared<const posix::UniqueFd>(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<DirectoryWork> roots;
  for (size_t tree = 0; baseFd->valid() && tree < relativePaths.size(); ++tree) {
    // Walk down to the root's parent one name at a time, never through a link.
    const std::vector<std::string_view> names = foundation::pathNameComponents(relativePaths[tree]);
    if (names.empty() || std::ranges::find(names, "..") != names.end()) continue;
    const bool absolute = relativePaths[tree].starts_with('/');
    SharedFd parent = absolute ? rootFd : baseFd;
    if (names.size() > 1) {
      auto below = std::make_shared<const posix::UniqueFd>(
          removal::openDirectoryBeneath(parent->get(), std::span(names).first(names.size() - 1)));
      if (!below->valid()) continue;
      parent = std::move(below);
    }
    const std::string last(names.back());
    struct stat status {};
    if (::fstatat(parent->get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    present[tree] = true;
    walk.countEntry(tree, status);
    const std::string path = absolute ? relativePaths[tree] : base + "/" + relativePaths[tree];
    // A root that is itself a mount point is not entered either: the mount
    // to stay on is the one of the directory that holds it.
    struct statx where {};
    if (S_ISDIR(status.st_mode) && ::statx(parent->get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &where) == 0) {
      roots.push_back({.parent = parent, .name = last, .path = path, .tree = tree, .mountId = where.stx_mnt_id,
                       .part = HardLinkGroups::kNoPart, .root = true});
    }
  }
  walk.push(std::move(roots));
  walk.startedAll();
  for (size_t tree = 0; tree < relativePaths.size(); ++tree) {
    if (present[tree]) walk.rootCounted(tree);
  }
  walk.run(threadCount(options.threads));
  std::vector<TreeUsage> usage = walk.results();
  for (size_t tree = 0; tree < usage.size(); ++tree) usage[tree].present = present[tree];
  return usage;
}

}  // namespace mossgate::companion
