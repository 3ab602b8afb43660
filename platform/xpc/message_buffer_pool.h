#pragma once

// A fixed number of message buffers that a listener's connections share.
//
// A connection holds one while it receives, decodes and answers a message,
// so however many clients send their largest message at once, only this
// many messages are ever held in memory together; the others wait their
// turn in the kernel's socket queues.
//
// Answering can take long (a removal), so buffers are shared out by user:
// one user other than a privileged one holds at most `perUser` at once, and
// such users together hold at most all but `reserved`, which are kept for
// privileged peers (root, administrators): they are answered whatever other
// users keep busy.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace xpc {

class MessageBufferPool {
 public:
  // `count` buffers of `size` bytes each, allocated on first use; no user
  // is held to a share.
  MessageBufferPool(size_t count, size_t size) : MessageBufferPool(count, size, count, 0) {}
  // The same, with at most `perUser` for each unprivileged user and
  // `reserved` of them for privileged peers alone.
  MessageBufferPool(size_t count, size_t size, size_t perUser, size_t reserved);
  MessageBufferPool(const MessageBufferPool&) = delete;
  MessageBufferPool& operator=(const MessageBufferPool&) = delete;

  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : pool_(other.pool_), buffer_(std::move(other.buffer_)), holder_(other.holder_) {
      other.pool_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    [[nodiscard]] std::span<std::uint8_t> bytes() const { return {buffer_.get(), pool_->size_}; }

   private:
    friend class MessageBufferPool;
    Lease(MessageBufferPool* pool, std::unique_ptr<std::uint8_t[]> buffer, std::optional<uid_t> holder)
        : pool_(pool), buffer_(std::move(buffer)), holder_(holder) {}
    MessageBufferPool* pool_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::optional<uid_t> holder_;  // the unprivileged user it counts against
  };

  // Waits until a buffer is free for `uid`. The pool must outlive every lease.
  [[nodiscard]] Lease acquire(uid_t uid, bool privileged);
  // Waits until any buffer is free, as a privileged peer would.
  [[nodiscard]] Lease acquire() { return acquire(0, true); }

 private:
  [[nodiscard]] bool mayTake(uid_t uid, bool privileged) const;
  void release(std::unique_ptr<std::uint8_t[]> buffer, std::optional<uid_t> holder);

  const size_t size_;
  const size_t count_;
  const size_t perUser_;
  const size_t reserved_;
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t unallocated_;
  size_t inUse_ = 0;
  size_t unprivilegedInUse_ = 0;
  std::map<uid_t, size_t> heldBy_;  // buffers held by each unprivileged user
  std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

}  // namespace xpc
