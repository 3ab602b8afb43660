#pragma once

// Running the real helper for the end-to-end tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace servicetest {

// The account the helper's parser workers run as in these tests: a uid of
// their own, named by number so that nothing is looked up.
inline constexpr uid_t kWorkerUid = 64123;

// MossgateHelper started through systemd-socket-activate on a socket in
// `bootstrapDirectory` that every user may reach (as the packaged socket
// unit makes it), with `settings` as its arguments (and the workers'
// account, kWorkerUid); stopped at the end of
// the scope. Its log (standard error, with no journal in a private root)
// goes to `logFile` when one is given. A `launcher` ("setpriv", its options
// and "--") runs the activator and so the helper.
class RunningHelper {
 public:
  RunningHelper(const std::filesystem::path& helper, const std::filesystem::path& bootstrapDirectory,
                const std::vector<std::string>& settings = {}, const std::filesystem::path& logFile = {},
                const std::vector<std::string>& launcher = {});
  ~RunningHelper();
  RunningHelper(const RunningHelper&) = delete;
  RunningHelper& operator=(const RunningHelper&) = delete;
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] bool stillRunning() const;
  // The helper's process once a client has connected (the activator execs it).
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace servicetest
