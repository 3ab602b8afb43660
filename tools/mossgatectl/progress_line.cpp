/*
 * Redraws one status line on standard error from a background thread for as long as the object
 * lives. The thread is started only when standard error is a terminal, so the destructor asks
 * whether it is joinable before stopping it. The mutex guards the stop flag; the counters are read
 * as atomics.
 */
#include "tools/mossgatectl/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "widget/format/figure_format.h"

namespace mossgatectl {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}

ProgressLine::ProgressLine(const mossgate::companion::ScanProgress& progress) : progress_(progress) {
  if (::isatty(STDERR_FILENO) == 0) return;
  printer_ = std::thread([this] {
    // wait_for returns the predicate's value: false on a timeout, which draws, and true on a stop,
    // which ends the loop at once.
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) draw();
  });
}

ProgressLine::~ProgressLine() {
  if (!printer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  printer_.join();
  std::fputs("\r\033[K", stderr);
}

void ProgressLine::draw() const {
  const auto unreadable = progress_.unreadableDirectories.load(std::memory_order_relaxed);
  const auto searched = progress_.projectFoldersSearched.load(std::memory_order_relaxed);
  if (progress_.items.load(std::memory_order_relaxed) == 0 && searched > 0) {
    std::fprintf(stderr, "\r\033[Klooking for projects: %lld folders", static_cast<long long>(searched));
    std::fflush(stderr);
    return;
  }
  std::fprintf(stderr, "\r\033[Kscanning: %s in %lld items", mossgate::byteCountText(progress_.bytes.load()).c_str(),
               static_cast<long long>(progress_.items.load(std::memory_order_relaxed)));
  if (unreadable > 0) std::fprintf(stderr, ", %lld unreadable", static_cast<long long>(unreadable));
  std::fflush(stderr);
}

}  // namespace mossgatectl
