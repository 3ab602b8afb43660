// The message buffers that a listener's connections share, by user.

#include "platform/xpc/message_buffer_pool.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace xpc {
namespace {

constexpr uid_t kAlice = 4201;
constexpr uid_t kBob = 4202;
constexpr uid_t kCarol = 4203;

// A lease taken on a thread of its own, for acquisitions that may wait.
class Waiter {
 public:
  Waiter(MessageBufferPool& pool, uid_t uid, bool privileged)
      : thread_([this, &pool, uid, privileged] {
          lease_.emplace(pool.acquire(uid, privileged));
          got_ = true;
        }) {}
  ~Waiter() { thread_.join(); }
  // Whether it got a buffer within a moment (a buffer free for it is taken at once).
  [[nodiscard]] bool gotOne() const {
    for (int i = 0; i < 200 && !got_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return got_;
  }
  void release() { lease_.reset(); }

 private:
  std::optional<MessageBufferPool::Lease> lease_;
  std::atomic<bool> got_{false};
  std::thread thread_;
};

// Catches one user holding more than their share, users together taking the
// buffers kept for privileged peers, or a waiter that is not woken when a
// buffer it may take comes free.
TEST(MessageBufferPoolTest, UsersHoldTheirShareAndPrivilegedPeersTheRest) {
  MessageBufferPool pool(4, 64, /*perUser=*/1, /*reserved=*/1);
  auto alice = pool.acquire(kAlice, false);
  Waiter aliceAgain(pool, kAlice, false);
  EXPECT_FALSE(aliceAgain.gotOne());
  auto bob = pool.acquire(kBob, false);
  {
    Waiter carol(pool, kCarol, false);
    EXPECT_TRUE(carol.gotOne());  // the third of three open to everyone
    Waiter dave(pool, 4204, false);
    EXPECT_FALSE(dave.gotOne());
    Waiter root(pool, 0, true);
    EXPECT_TRUE(root.gotOne());  // the one kept for privileged peers
    carol.release();
    EXPECT_TRUE(dave.gotOne());
    dave.release();
    root.release();
  }
  EXPECT_FALSE(aliceAgain.gotOne());
  { const MessageBufferPool::Lease gone = std::move(alice); }
  EXPECT_TRUE(aliceAgain.gotOne());
  aliceAgain.release();
}

}  // namespace
}  // namespace xpc
