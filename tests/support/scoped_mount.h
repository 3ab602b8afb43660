#pragma once

// A mount made for one test in its private root, undone at the end of its
// scope even when an assertion fails, so nothing is ever removed through it.

#include <filesystem>

namespace testsupport {

class ScopedMount {
 public:
  enum class Kind { tmpfs, bind };
  // A fresh tmpfs at `target`, or `source` bound there.
  ScopedMount(Kind kind, const std::filesystem::path& target, const std::filesystem::path& source = {});
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
};

}  // namespace testsupport
