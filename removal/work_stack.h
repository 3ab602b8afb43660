#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace removal {

// The tasks of a walk over a directory tree, shared by its threads: last in
// first out, so that the walk goes depth first and few directories are open
// at once. A taker waits until there is a task, or until the walk is over
// (finished, or stopped on a failure): then it gets none.
template <typename Task>
class WorkStack {
 public:
  // Adds the tasks (and empties the list); returns how many have been added
  // in all, for a walk that starts helpers once a tree proves big enough.
  size_t push(std::vector<Task>& tasks) {
    size_t pushed = 0;
    {
      const std::lock_guard lock(mutex_);
      for (Task& task : tasks) tasks_.push_back(std::move(task));
      pushed_ += tasks.size();
      pushed = pushed_;
    }
    if (tasks.size() == 1) {
      wake_.notify_one();
    } else if (!tasks.empty()) {
      wake_.notify_all();
    }
    tasks.clear();
    return pushed;
  }

  // The most recent task, or none once the walk is over or `token` asks to stop.
  [[nodiscard]] std::optional<Task> take(std::stop_token token = {}) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, token, [this] { return over_ || !tasks_.empty(); });
    if (over_ || tasks_.empty()) return std::nullopt;
    Task task = std::move(tasks_.back());
    tasks_.pop_back();
    return task;
  }

  // The walk is over: every taker, waiting or to come, gets nothing, and
  // tasks still queued are dropped.
  void finish() {
    std::vector<Task> dropped;
    {
      const std::lock_guard lock(mutex_);
      over_ = true;
      dropped.swap(tasks_);
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<Task> tasks_;
  size_t pushed_ = 0;
  bool over_ = false;
};

}  // namespace removal
