#pragma once

// How much work one removal request may still do, and whether anyone still
// waits for it. The tree walk charges every entry it meets; the entries come
// from the asking user's budget a batch at a time. Once the budget has none
// left, or the client that asked has gone, every charge says no and the walk
// stops where it is.
//
// Shared by the threads of one removal: charge() is a single atomic add on
// the common path, and the client is looked at only every so often.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace removal {

class WorkAllowance {
 public:
  // Takes up to `wanted` entries from the user's budget; returns how many it
  // got (0 when the budget is spent).
  using Draw = std::function<std::uint64_t(std::uint64_t wanted)>;
  // Gives entries drawn but never charged back to the budget.
  using GiveBack = std::function<void(std::uint64_t unused)>;
  // Whether the client that asked for the work has gone (hung up, killed).
  using ClientGone = std::function<bool()>;

  // How often, at most, charge() looks at the client.
  static constexpr std::chrono::milliseconds kClientLookInterval{100};

  // No draw: as many entries as the walk meets.
  WorkAllowance(Draw draw, GiveBack giveBack, ClientGone clientGone);
  // Gives back what was drawn and not charged.
  ~WorkAllowance();
  WorkAllowance(const WorkAllowance&) = delete;
  WorkAllowance& operator=(const WorkAllowance&) = delete;

  // Charges one entry met. False once the budget is spent or the client has gone.
  [[nodiscard]] bool charge();
  // Whether the work must stop, looking at the client if it is time to: for
  // a request that waits rather than walks.
  [[nodiscard]] bool mustStop();

  // The budget ran out before the work was done.
  [[nodiscard]] bool spent() const { return spent_.load(std::memory_order_acquire); }
  // The client went away before the work was done.
  [[nodiscard]] bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }
  // Entries charged so far.
  [[nodiscard]] std::uint64_t charged() const { return charged_.load(std::memory_order_relaxed); }

 private:
  bool drawFor(std::uint64_t needed);
  void lookAtClientIfDue();

  Draw draw_;
  GiveBack giveBack_;
  ClientGone clientGone_;
  std::atomic<std::uint64_t> charged_{0};
  std::atomic<std::uint64_t> granted_{0};
  std::uint64_t nextDraw_;  // grows, so a small removal draws little and a large one seldom
  std::mutex drawing_;
  std::atomic<bool> spent_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<std::int64_t> lookedAt_;  // steady clock ticks of the last look at the client
};

}  // namespace removal
