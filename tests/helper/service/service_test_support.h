#pragma once

// Running the real helper and real clients for the end-to-end tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace servicetest {

struct Finished {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string output;   // its standard output
};

// A started process whose standard output is collected by finish().
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv, bool captureError = false);
  Started(Started&& other) noexcept;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started();
  [[nodiscard]] Finished finish();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

[[nodiscard]] Finished run(const std::vector<std::string>& argv, bool captureError = false);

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
