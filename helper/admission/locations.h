#pragma once

// Where the privileged helper may delete, and what it never deletes even there.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mossgate {

// The 79 cleanable roots for one home: 74 below the home, then 5 absolute
// ones, each standardized, in table order, duplicates kept.
[[nodiscard]] std::vector<std::string> allowedRoots(std::string_view homeDirectory);

// Whole-name, case-sensitive membership in the 58 names of credential and
// browser-state files that are never deleted, wherever they lie.
[[nodiscard]] bool protectedFileNames(std::string_view lastPathComponent);

// The 5 absolute roots at the end of every allowedRoots() list, standardized.
[[nodiscard]] const std::vector<std::string>& absoluteRoots();

// True when the path is, lies below or contains one of the home's eight
// credential stores, compared both as resolved and as standardized strings.
[[nodiscard]] bool isProtectedCredentialPath(std::string_view path, std::string_view homeDirectory);

// The eight credential stores of one home, standardized and resolved once, so
// that a request judging many paths of one home resolves them once.
class CredentialRoots {
 public:
  explicit CredentialRoots(std::string_view homeDirectory);

  // isProtectedCredentialPath() for a path already standardized and resolved
  // (`resolved` is `standardized` when it cannot be resolved).
  [[nodiscard]] bool protect(std::string_view standardized, std::string_view resolved) const;

 private:
  std::array<std::string, 8> roots_;
  std::array<std::string, 8> resolvedRoots_;
};

}  // namespace mossgate
