#pragma once

// A fixed number of message buffers that a listener's connections share.
//
// A connection holds one while it receives, decodes and answers a message,
// so however many clients send their largest message at once, only this
// many messages are ever held in memory together; the others wait their
// turn in the kernel's socket queues.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace xpc {

class MessageBufferPool {
 public:
  // `count` buffers of `size` bytes each, allocated on first use.
  MessageBufferPool(size_t count, size_t size);
  MessageBufferPool(const MessageBufferPool&) = delete;
  MessageBufferPool& operator=(const MessageBufferPool&) = delete;

  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(other.pool_), buffer_(std::move(other.buffer_)) { other.pool_ = nullptr; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    [[nodiscard]] std::span<std::uint8_t> bytes() const { return {buffer_.get(), pool_->size_}; }

   private:
    friend class MessageBufferPool;
    Lease(MessageBufferPool* pool, std::unique_ptr<std::uint8_t[]> buffer)
        : pool_(pool), buffer_(std::move(buffer)) {}
    MessageBufferPool* pool_;
    std::unique_ptr<std::uint8_t[]> buffer_;
  };

  // Waits until a buffer is free. The pool must outlive every lease.
  [[nodiscard]] Lease acquire();

 private:
  void release(std::unique_ptr<std::uint8_t[]> buffer);

  const size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t unallocated_;
  std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

}  // namespace xpc
