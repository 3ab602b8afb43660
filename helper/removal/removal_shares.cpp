#include "helper/removal/removal_shares.h"

#include <chrono>

#include "platform/oslog/logger.h"

namespace mossgate {

namespace {

const oslog::Logger& sharesLog() {
  static const oslog::Logger log("app.Mossgate", "Removal");
  return log;
}

}  // namespace

RemovalShares::RemovalShares(RemovalLimits limits)
    : limits_(limits),
      // Counted and reported at most once a minute per user, like the request budget.
      entries_([log = sharesLog()](uid_t uid, std::uint64_t stopped) {
        log.notice("Stopped %{public}ld removal(s) of user %{public}ld: over the user's share of work",
                   static_cast<std::int64_t>(stopped), static_cast<std::int64_t>(uid));
      }) {}

RemovalShares::Ticket::Ticket(RemovalShares* shares, uid_t uid, std::unique_ptr<removal::WorkAllowance> allowance,
                              RemovalBounds bounds)
    : shares_(shares), uid_(uid), allowance_(std::move(allowance)), bounds_(bounds) {}

RemovalShares::Ticket::Ticket(Ticket&& other) noexcept
    : shares_(other.shares_), uid_(other.uid_), allowance_(std::move(other.allowance_)), bounds_(other.bounds_) {
  // The destructor skips a null shares_, so a moved-from ticket does not give the same turn back
  // twice.
  other.shares_ = nullptr;
}

RemovalShares::Ticket::~Ticket() {
  allowance_.reset();  // gives back the entries it drew and did not use
  if (shares_ != nullptr) shares_->giveBackTurn(uid_);
}

std::optional<RemovalShares::Ticket> RemovalShares::take(uid_t uid, bool privileged,
                                                         const removal::WorkAllowance::ClientGone& clientGone) {
  const posix::UserBudget::Rate rate{.perSecond = static_cast<double>(limits_.entriesPerSecond),
                                     .burst = static_cast<double>(limits_.entriesAtOnce)};
  removal::WorkAllowance::Draw draw;
  removal::WorkAllowance::GiveBack giveBack;
  if (!privileged) {
    draw = [this, uid, rate](std::uint64_t wanted) { return entries_.take(uid, rate, wanted); };
    giveBack = [this, uid, rate](std::uint64_t unused) { entries_.giveBack(uid, rate, unused); };
  }
  auto allowance = std::make_unique<removal::WorkAllowance>(std::move(draw), std::move(giveBack), clientGone);

  const size_t turns = privileged ? limits_.privilegedRemovalsPerUser : limits_.removalsPerUser;
  {
    std::unique_lock lock(mutex_);
    const auto runningNow = [&] {
      const auto running = running_.find(uid);
      return running == running_.end() ? size_t{0} : running->second;
    };
    // Waiting costs nothing but a look at the client now and then.
    while (runningNow() >= turns) {
      if (allowance->mustStop()) return std::nullopt;
      turnFreed_.wait_for(lock, removal::WorkAllowance::kClientLookInterval);
    }
    ++running_[uid];
  }
  RemovalBounds bounds;
  bounds.allowance = allowance.get();
  if (!privileged) {
    bounds.mostWorkers = limits_.workers;
    bounds.mostDirectoryClosers = limits_.directoryClosers;
    bounds.descriptorBudget = limits_.descriptors;
  }
  return Ticket(this, uid, std::move(allowance), bounds);
}

void RemovalShares::giveBackTurn(uid_t uid) {
  {
    const std::lock_guard lock(mutex_);
    if (const auto running = running_.find(uid); running != running_.end() && --running->second == 0)
      running_.erase(running);
  }
  // Waiters of all users share one condition variable; waking just one could pick a user whose
  // turns are still taken.
  turnFreed_.notify_all();
}

}  // namespace mossgate
