#include "platform/xpc/message_buffer_pool.h"

namespace xpc {

MessageBufferPool::MessageBufferPool(size_t count, size_t size) : size_(size), unallocated_(count == 0 ? 1 : count) {
  free_.reserve(unallocated_);  // so that giving a buffer back never allocates
}

MessageBufferPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->release(std::move(buffer_));
}

MessageBufferPool::Lease MessageBufferPool::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !free_.empty() || unallocated_ > 0; });
  if (!free_.empty()) {
    auto buffer = std::move(free_.back());
    free_.pop_back();
    return Lease(this, std::move(buffer));
  }
  // Counted only once allocated: a failed allocation leaves the pool as it was.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
  --unallocated_;
  return Lease(this, std::move(buffer));
}

void MessageBufferPool::release(std::unique_ptr<std::uint8_t[]> buffer) {
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
  }
  freed_.notify_one();
}

}  // namespace xpc
