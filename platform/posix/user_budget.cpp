/*
 * Keeps a token bucket per uid, refilled from elapsed time whenever that user takes or gives back,
 * so no timer runs. Refusals are tallied in the same accounts; due counts are copied out under the
 * mutex and reported after it is released. Reports go out only from take() and the destructor, so
 * a count can wait past its minute until someone next takes.
 */
#include "platform/posix/user_budget.h"

#include <algorithm>
#include <vector>

namespace posix {

UserBudget::~UserBudget() {
  std::vector<Due> due;
  {
    const std::lock_guard lock(mutex_);
    takeDue(Clock::now(), /*all=*/true, due);
  }
  for (const Due& entry : due) report_(entry.uid, entry.refused);
}

void UserBudget::takeDue(Clock::time_point now, bool all, std::vector<Due>& due) {
  if (!all && now < nextDue_) return;
  // Rebuilt from the accounts left waiting; when none is, the maximum lets later calls return
  // without a scan.
  nextDue_ = Clock::time_point::max();
  for (auto& [uid, account] : accounts_) {
    if (account.refused == 0) continue;
    const Clock::time_point next = account.reported + kReportInterval;
    if (all || !account.everReported || now >= next) {
      due.push_back({uid, account.refused});
      account.refused = 0;
      account.reported = now;
      account.everReported = true;
    } else {
      nextDue_ = std::min(nextDue_, next);
    }
  }
}

UserBudget::Account& UserBudget::refilledLocked(uid_t uid, const Rate& rate, Clock::time_point now) {
  auto [entry, isNew] = accounts_.try_emplace(uid);
  Account& account = entry->second;
  if (isNew) {
    account.available = rate.burst;
  } else if (now > account.refilled) {
    const double elapsed = std::chrono::duration<double>(now - account.refilled).count();
    // With 3 units left, 2 a second and a burst of 10, 2.5 seconds bring 8, and 5 seconds stop at
    // 10.
    account.available = std::min(rate.burst, account.available + elapsed * rate.perSecond);
  }
  // `now` may be older than the last refill if another caller locked first; moving back would
  // credit the same time twice.
  account.refilled = std::max(account.refilled, now);
  return account;
}

void UserBudget::refusedLocked(Account& account, Clock::time_point now) {
  ++account.refused;
  // The first refusal after a quiet minute is reported at once; later
  // ones wait for the minute to pass.
  const Clock::time_point next = account.everReported ? account.reported + kReportInterval : now;
  nextDue_ = std::min(nextDue_, next);
}

bool UserBudget::spend(uid_t uid, const Rate& rate, Clock::time_point now) {
  return take(uid, rate, 1, now) == 1;
}

std::uint64_t UserBudget::take(uid_t uid, const Rate& rate, std::uint64_t wanted, Clock::time_point now) {
  std::uint64_t taken = 0;
  std::vector<Due> due;
  {
    const std::lock_guard lock(mutex_);
    Account& account = refilledLocked(uid, rate, now);
    if (account.available >= 1) {
      // Only whole units go: with 3.7 left, a request for 10 takes 3, and the 0.7 stays in the
      // account.
      taken = std::min(wanted, static_cast<std::uint64_t>(account.available));
      account.available -= static_cast<double>(taken);
    } else {
      refusedLocked(account, now);
    }
    takeDue(now, /*all=*/false, due);
  }
  for (const Due& entry : due) report_(entry.uid, entry.refused);
  return taken;
}

void UserBudget::giveBack(uid_t uid, const Rate& rate, std::uint64_t unused, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  Account& account = refilledLocked(uid, rate, now);
  account.available = std::min(rate.burst, account.available + static_cast<double>(unused));
}

}  // namespace posix
