// Per-user budgets: what one user may spend, and how refusals are reported.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/posix/user_budget.h"

namespace posix {
namespace {

using namespace std::chrono_literals;
using Clock = UserBudget::Clock;

constexpr uid_t kAlice = 4201;
constexpr uid_t kBob = 4202;
constexpr UserBudget::Rate kTenPerSecond{.perSecond = 10, .burst = 10};

struct Recorder {
  std::vector<std::pair<uid_t, std::uint64_t>> reports;
  UserBudget::Report report() {
    return [this](uid_t uid, std::uint64_t refused) { reports.emplace_back(uid, refused); };
  }
};

// Spends `count` times for `uid` at `now`; how many were granted.
int spendMany(UserBudget& budget, uid_t uid, int count, Clock::time_point now) {
  int granted = 0;
  for (int i = 0; i < count; ++i) granted += budget.spend(uid, kTenPerSecond, now) ? 1 : 0;
  return granted;
}

// Catches a budget that is shared between users, or that a flood outlasts:
// one user's burst is cut at the budget while another's is untouched, and
// time gives back only what the rate allows.
TEST(UserBudgetTest, OneUsersFloodIsCutAndOthersAreNot) {
  Recorder recorder;
  UserBudget budget(recorder.report());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(spendMany(budget, kAlice, 1000, start), 10);
  EXPECT_EQ(spendMany(budget, kBob, 10, start), 10);
  EXPECT_EQ(spendMany(budget, kAlice, 1000, start + 500ms), 5);
  EXPECT_EQ(spendMany(budget, kAlice, 1000, start + 10s), 10);  // refilled to the burst, no further
}

// Catches refusals reported one by one (a flood of its own) or never: the
// first at once, then one count a minute for the rest, and what is left at
// the end when the budget goes away.
TEST(UserBudgetTest, RefusalsAreCountedOnceAMinute) {
  Recorder recorder;
  const Clock::time_point start = Clock::now();
  {
    UserBudget budget(recorder.report());
    (void)spendMany(budget, kAlice, 10 + 1, start);
    EXPECT_EQ(recorder.reports, (std::vector<std::pair<uid_t, std::uint64_t>>{{kAlice, 1}}));
    (void)spendMany(budget, kAlice, 500, start + 10s);   // 10 granted, 490 refused
    (void)spendMany(budget, kAlice, 500, start + 59s);   // the same: the minute has not passed
    EXPECT_EQ(recorder.reports.size(), 1U);
    (void)spendMany(budget, kBob, 1, start + 61s);       // anyone's request brings the report due
    ASSERT_EQ(recorder.reports.size(), 2U);
    EXPECT_EQ(recorder.reports[1], std::make_pair(kAlice, std::uint64_t{490 + 490}));
    (void)spendMany(budget, kAlice, 30, start + 70s);    // 10 granted, 20 held until the end
    EXPECT_EQ(recorder.reports.size(), 2U);
  }
  ASSERT_EQ(recorder.reports.size(), 3U);
  EXPECT_EQ(recorder.reports[2], std::make_pair(kAlice, std::uint64_t{20}));
}

// Catches a take that grants more than is left, leaves nothing to give
// back, or fills an account past its burst.
TEST(UserBudgetTest, TakesAsMuchAsIsLeftAndTakesBackTheUnused) {
  Recorder recorder;
  UserBudget budget(recorder.report());
  const Clock::time_point start = Clock::now();
  constexpr UserBudget::Rate kThousand{.perSecond = 100, .burst = 1000};
  EXPECT_EQ(budget.take(kAlice, kThousand, 600, start), 600U);
  EXPECT_EQ(budget.take(kAlice, kThousand, 600, start), 400U);
  EXPECT_EQ(budget.take(kAlice, kThousand, 1, start), 0U);
  EXPECT_EQ(budget.take(kBob, kThousand, 1000, start), 1000U);
  budget.giveBack(kAlice, kThousand, 5000, start);
  EXPECT_EQ(budget.take(kAlice, kThousand, 5000, start), 1000U);
  EXPECT_EQ(budget.take(kAlice, kThousand, 5000, start + 2s), 200U);
  ASSERT_EQ(recorder.reports.size(), 1U);
  EXPECT_EQ(recorder.reports[0], std::make_pair(kAlice, std::uint64_t{1}));
}

}  // namespace
}  // namespace posix
