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

bool UserBudget::spend(uid_t uid, const Rate& rate, Clock::time_point now) {
  bool spent = false;
  std::vector<Due> due;
  {
    const std::lock_guard lock(mutex_);
    auto [entry, isNew] = accounts_.try_emplace(uid);
    Account& account = entry->second;
    if (isNew) {
      account.available = rate.burst;
    } else if (now > account.refilled) {
      const double elapsed = std::chrono::duration<double>(now - account.refilled).count();
      account.available = std::min(rate.burst, account.available + elapsed * rate.perSecond);
    }
    account.refilled = std::max(account.refilled, now);
    if (account.available >= 1) {
      account.available -= 1;
      spent = true;
    } else {
      ++account.refused;
      // The first refusal after a quiet minute is reported at once; later
      // ones wait for the minute to pass.
      const Clock::time_point next = account.everReported ? account.reported + kReportInterval : now;
      nextDue_ = std::min(nextDue_, next);
    }
    takeDue(now, /*all=*/false, due);
  }
  for (const Due& entry : due) report_(entry.uid, entry.refused);
  return spent;
}

}  // namespace posix
