#include "removal/work_allowance.h"

#include <algorithm>
#include <limits>

namespace removal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFirstDraw = 256;
constexpr std::uint64_t kLargestDraw = 16'384;
// Between two looks at the clock: one look every few hundred entries costs
// nothing next to the system calls each entry takes.
constexpr std::uint64_t kEntriesBetweenClockLooks = 256;

}  // namespace

WorkAllowance::WorkAllowance(Draw draw, GiveBack giveBack, ClientGone clientGone)
    : draw_(std::move(draw)),
      giveBack_(std::move(giveBack)),
      clientGone_(std::move(clientGone)),
      nextDraw_(kFirstDraw),
      lookedAt_(Clock::now().time_since_epoch().count()) {
  if (!draw_) granted_ = std::numeric_limits<std::uint64_t>::max();
}

WorkAllowance::~WorkAllowance() {
  if (!draw_ || !giveBack_) return;
  const std::uint64_t granted = granted_.load();
  const std::uint64_t charged = charged_.load();
  if (granted > charged) giveBack_(granted - charged);
}

bool WorkAllowance::charge() {
  if (spent_.load(std::memory_order_relaxed) || abandoned_.load(std::memory_order_relaxed)) return false;
  const std::uint64_t count = charged_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count > granted_.load(std::memory_order_acquire) && !drawFor(count)) return false;
  if (count % kEntriesBetweenClockLooks == 0) lookAtClientIfDue();
  return !abandoned_.load(std::memory_order_relaxed);
}

bool WorkAllowance::mustStop() {
  lookAtClientIfDue();
  return spent() || abandoned();
}

bool WorkAllowance::drawFor(std::uint64_t needed) {
  const std::lock_guard lock(drawing_);
  while (needed > granted_.load(std::memory_order_relaxed)) {
    const std::uint64_t got = draw_(nextDraw_);
    if (got == 0) {
      spent_.store(true, std::memory_order_release);
      return false;
    }
    granted_.fetch_add(got, std::memory_order_release);
    nextDraw_ = std::min(nextDraw_ * 2, kLargestDraw);
  }
  return true;
}

void WorkAllowance::lookAtClientIfDue() {
  if (!clientGone_) return;
  const std::int64_t now = Clock::now().time_since_epoch().count();
  std::int64_t last = lookedAt_.load(std::memory_order_relaxed);
  const auto interval = std::chrono::duration_cast<Clock::duration>(kClientLookInterval).count();
  if (now - last < interval) return;
  // One thread looks; the others go on.
  if (!lookedAt_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  if (clientGone_()) abandoned_.store(true, std::memory_order_release);
}

}  // namespace removal
