#pragma once

// A budget per user: each user may spend up to `burst` at once and
// `perSecond` on average (a token bucket each), so that one user's flood
// cannot take what the service owes the others. What is refused is counted
// and reported at most once a minute per user: enough to see who is being
// refused and how much, without the reports becoming a flood of their own.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace posix {

class UserBudget {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rate {
    double perSecond = 1;
    double burst = 1;
  };
  // Called with a user and how many of their spends were refused since the
  // last report; outside the budget's lock.
  using Report = std::function<void(uid_t uid, std::uint64_t refused)>;

  static constexpr std::chrono::seconds kReportInterval{60};

  explicit UserBudget(Report report) : report_(std::move(report)) {}
  // Reports what is still counted.
  ~UserBudget();
  UserBudget(const UserBudget&) = delete;
  UserBudget& operator=(const UserBudget&) = delete;

  // Takes one from `uid`'s budget at `rate`; false, counted, when none is left.
  [[nodiscard]] bool spend(uid_t uid, const Rate& rate, Clock::time_point now = Clock::now());
  // Takes up to `wanted` whole units, as many as are left; 0, counted as one
  // refusal, when none is.
  [[nodiscard]] std::uint64_t take(uid_t uid, const Rate& rate, std::uint64_t wanted,
                                   Clock::time_point now = Clock::now());
  // Returns units taken and not used, up to the burst.
  void giveBack(uid_t uid, const Rate& rate, std::uint64_t unused, Clock::time_point now = Clock::now());

 private:
  struct Account {
    double available = 0;
    Clock::time_point refilled;
    std::uint64_t refused = 0;             // since the last report
    Clock::time_point reported;            // when the last report was made
    bool everReported = false;
  };
  struct Due {
    uid_t uid;
    std::uint64_t refused;
  };

  // Refills `uid`'s account up to `now`; the caller holds the lock.
  Account& refilledLocked(uid_t uid, const Rate& rate, Clock::time_point now);
  // Counts a refusal; the caller holds the lock.
  void refusedLocked(Account& account, Clock::time_point now);
  // Takes the counts whose report is due at `now` (all of them when `all`).
  void takeDue(Clock::time_point now, bool all, std::vector<Due>& due);

  Report report_;
  std::mutex mutex_;
  std::map<uid_t, Account> accounts_;
  Clock::time_point nextDue_ = Clock::time_point::max();  // the earliest a counted refusal may be reported
};

}  // namespace posix
