#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/ns_error.h"

namespace foundation {

// Keeps the first error of a removal; later ones are consequences or noise.
// The workers of one removal share it, so it takes a lock, and only on the
// error path.
class FirstError {
 public:
  void record(NSError error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  void record(int code, const std::string& itemPath, bool symbolicLinkInPath = false) {
    record(NSError{code, itemPath, symbolicLinkInPath});
  }
  void refuse(NSError::Refusal refusal, int code, const std::string& itemPath) {
    record(NSError{code, itemPath, false, refusal});
  }
  [[nodiscard]] std::optional<NSError> take() {
    const std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::mutex mutex_;
  std::optional<NSError> error_;
};

}  // namespace foundation
