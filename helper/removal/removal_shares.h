#pragma once

// What each user's removals may hold at once, so that no user takes what
// the others are owed: a few removals at a time (more wait their turn), a
// few threads and open folders for each, and entries from a budget that
// refills with time. A removal past the budget stops and says so.
//
// Root and administrators have turns of their own, the removal's own choice
// of threads and folders, and no entry budget: no other user's load is ever
// theirs to wait for.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "helper/removal/removal_handler.h"
#include "platform/posix/user_budget.h"
#include "removal/work_allowance.h"

namespace mossgate {

struct RemovalLimits {
  size_t removalsPerUser = 1;            // running at once for one user; more wait
  size_t privilegedRemovalsPerUser = 4;  // the same for root and each administrator
  // For each removal of a user other than root or an administrator:
  // At most, of what the file system would have:
  unsigned workers = 2;           // threads walking the tree, the request's own included
  unsigned directoryClosers = 2;  // threads closing removed folders
  size_t descriptors = 64;        // folders held open at once
  // Entries the removals of one such user may meet, on average and at once.
  size_t entriesPerSecond = 20'000;
  size_t entriesAtOnce = 1'000'000;
};

class RemovalShares {
 public:
  explicit RemovalShares(RemovalLimits limits = {});
  RemovalShares(const RemovalShares&) = delete;
  RemovalShares& operator=(const RemovalShares&) = delete;

  // One request's place: what it may use while it lives, its turn given back after.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();
    [[nodiscard]] RemovalBounds bounds() const { return bounds_; }

   private:
    friend class RemovalShares;
    Ticket(RemovalShares* shares, uid_t uid, std::unique_ptr<removal::WorkAllowance> allowance,
           RemovalBounds bounds);
    RemovalShares* shares_;
    uid_t uid_;
    std::unique_ptr<removal::WorkAllowance> allowance_;
    RemovalBounds bounds_;
  };

  // Waits for one of `uid`'s turns; none when `clientGone` says the client
  // went away meanwhile (it is asked every so often).
  [[nodiscard]] std::optional<Ticket> take(uid_t uid, bool privileged,
                                           const removal::WorkAllowance::ClientGone& clientGone);

 private:
  void giveBackTurn(uid_t uid);

  const RemovalLimits limits_;
  posix::UserBudget entries_;
  std::mutex mutex_;
  std::condition_variable turnFreed_;
  std::map<uid_t, size_t> running_;
};

}  // namespace mossgate
