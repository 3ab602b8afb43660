#include "platform/xpc/message_buffer_pool.h"

#include <algorithm>

namespace xpc {

MessageBufferPool::MessageBufferPool(size_t count, size_t size, size_t perUser, size_t reserved)
    : size_(size),
      count_(std::max<size_t>(count, 1)),
      perUser_(std::max<size_t>(perUser, 1)),
      reserved_(std::min(reserved, count_ - 1)),
      unallocated_(count_) {
  free_.reserve(unallocated_);  // so that giving a buffer back never allocates
}

MessageBufferPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->release(std::move(buffer_), holder_);
}

bool MessageBufferPool::mayTake(uid_t uid, bool privileged) const {
  if (inUse_ >= count_) return false;
  if (privileged) return true;
  if (unprivilegedInUse_ >= count_ - reserved_) return false;
  const auto held = heldBy_.find(uid);
  return held == heldBy_.end() || held->second < perUser_;
}

MessageBufferPool::Lease MessageBufferPool::acquire(uid_t uid, bool privileged) {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return mayTake(uid, privileged); });
  // The user's count first: it may allocate, and a failure then must leave no buffer taken.
  size_t* held = privileged ? nullptr : &heldBy_[uid];
  std::unique_ptr<std::uint8_t[]> buffer;
  if (!free_.empty()) {
    buffer = std::move(free_.back());
    free_.pop_back();
  } else {
    // Counted only once allocated: a failed allocation leaves the pool as it was.
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
    --unallocated_;
  }
  ++inUse_;
  std::optional<uid_t> holder;
  if (held != nullptr) {
    ++*held;
    ++unprivilegedInUse_;
    holder = uid;
  }
  return Lease(this, std::move(buffer), holder);
}

void MessageBufferPool::release(std::unique_ptr<std::uint8_t[]> buffer, std::optional<uid_t> holder) {
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
    --inUse_;
    if (holder) {
      --unprivilegedInUse_;
      if (const auto held = heldBy_.find(*holder); held != heldBy_.end() && --held->second == 0) heldBy_.erase(held);
    }
  }
  // Every waiter looks: the one woken might be a user already at their share.
  freed_.notify_all();
}

}  // namespace xpc
