#pragma once

// Running real programs from tests: their exit status and what they print.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

enum class StandardError {
  inherited,         // goes where the test's own standard error goes
  mergedIntoOutput,  // collected with standard output, in order
  separate,          // collected on its own (in memory, so no pipe can fill up)
};

struct ChildOptions {
  StandardError standardError = StandardError::inherited;
  // "NAME=value" entries; the test's own environment when absent.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

struct Finished {
  int exitStatus = -1;  // -1 when it did not start or did not exit normally
  std::string output;   // its standard output (and error, when merged)
  std::string error;    // its standard error, when collected separately
};

// A started process whose output finish() collects; finished at the end of
// the scope if nobody did.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv, const ChildOptions& options = {});
  Started(Started&& other) noexcept;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  Started& operator=(Started&&) = delete;
  ~Started();

  [[nodiscard]] Finished finish();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
};

[[nodiscard]] Finished run(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace testsupport
