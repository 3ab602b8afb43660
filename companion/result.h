#pragma once

// The companion's fallible operations return a value or what went wrong, in
// words a user can act on.

#include <string>
#include <utility>
#include <variant>

namespace mossgate::companion {

struct Problem {
  std::string description;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}        // NOLINT: implicit by design
  Result(Problem problem) : value_(std::move(problem)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(value_); }
  // Only valid when ok().
  [[nodiscard]] T& value() { return std::get<T>(value_); }
  [[nodiscard]] const T& value() const { return std::get<T>(value_); }
  // Only valid when !ok().
  [[nodiscard]] const std::string& problem() const { return std::get<Problem>(value_).description; }

 private:
  std::variant<T, Problem> value_;
};

}  // namespace mossgate::companion
