#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/ns_error.h"

namespace removal {

// When, in a removal of a tree, a failure about a directory happens: before
// anything inside it is touched (it could not be opened, or was refused), or
// after everything inside it (it could not be removed itself).
enum class ErrorMoment { beforeContents, afterContents };

// True when a failure at `a` comes before one at `b` in the order a single
// depth-first removal with names sorted byte by byte would meet them: a
// directory refused is met before its contents, a directory left behind
// after them. Both paths are written the same way (absolute, no "//").
[[nodiscard]] bool comesFirstInRemovalOrder(std::string_view a, ErrorMoment aMoment, std::string_view b,
                                            ErrorMoment bMoment);

// Keeps the first error of a removal in that order, whichever worker met it
// first in time, so that one tree always reports the same failure. The
// workers of one removal share it, so it takes a lock, and only on the error
// path.
class FirstError {
 public:
  void record(foundation::NSError error, ErrorMoment moment = ErrorMoment::beforeContents) {
    const std::lock_guard lock(mutex_);
    if (error_ && !comesFirstInRemovalOrder(error.itemPath, moment, error_->itemPath, moment_)) return;
    error_ = std::move(error);
    moment_ = moment;
  }
  void record(int code, const std::string& itemPath, bool symbolicLinkInPath = false) {
    record(foundation::NSError{code, itemPath, symbolicLinkInPath});
  }
  void refuse(foundation::NSError::Refusal refusal, int code, const std::string& itemPath) {
    record(foundation::NSError{code, itemPath, false, refusal});
  }
  [[nodiscard]] std::optional<foundation::NSError> take() {
    const std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::mutex mutex_;
  std::optional<foundation::NSError> error_;
  ErrorMoment moment_ = ErrorMoment::beforeContents;
};

}  // namespace removal
