#include "helper/journal/user_log_lines.h"

#include <cstdint>

#include "platform/oslog/logger.h"
#include "platform/posix/user_budget.h"

namespace mossgate {

bool mayLogLineCausedBy(uid_t uid) {
  if (uid == 0) return true;
  // The report keeps a logger of its own: it may run as the budget is
  // destroyed at exit, when others may already be gone.
  static posix::UserBudget lines([log = oslog::Logger("app.Mossgate", "Log")](uid_t user, std::uint64_t held) {
    log.notice("%{public}ld log line(s) caused by user %{public}ld were not logged: more than %{public}ld a minute",
               held, static_cast<std::int64_t>(user), kMaxUserLogLinesPerMinute);
  });
  constexpr double kPerMinute = kMaxUserLogLinesPerMinute;
  return lines.spend(uid, {.perSecond = kPerMinute / 60, .burst = kPerMinute});
}

}  // namespace mossgate
