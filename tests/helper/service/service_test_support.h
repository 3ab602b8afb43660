#pragma once

// Running the real helper for the end-to-end tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace servicetest {

// MossgateHelper started through systemd-socket-activate on a socket in
// `bootstrapDirectory`, stopped at the end of the scope.
class RunningHelper {
 public:
  RunningHelper(const std::filesystem::path& helper, const std::filesystem::path& bootstrapDirectory);
  ~RunningHelper();
  RunningHelper(const RunningHelper&) = delete;
  RunningHelper& operator=(const RunningHelper&) = delete;
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] bool stillRunning() const;

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace servicetest
