#pragma once

// What every fallible operation of ours returns: its value, or the Problem
// that stopped it, in words a user can act on. Framework calls keep their own
// forms (NSError, reply blocks, XPCClientError); our code meeting one turns it
// into a Problem right there, and exit statuses are chosen from the Problem
// once, at each program's edge.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mossgate {

struct Problem {
  // Only the distinctions some caller acts on (an exit status, a different
  // sentence); everything else is `other`, told apart by its description.
  enum class Kind {
    other,
    usage,               // the command line or the input asked for something that cannot be
    unknownLink,         // a link no handler of ours knows
    cannotWrite,         // the history or the widget's store could not be written or read
    helperUnreachable,   // the helper is not installed or not running
    helperRefused,       // the helper turned this client away
    helperBusy,          // the helper has no room now: try again
    helperTooLarge,      // the request does not fit one message
    helperInterrupted,   // the connection ended before the reply
    helperMalformed,     // the helper's answer is not a reply of the expected form
  };

  std::string description;
  Kind kind = Kind::other;
};

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Problem>, "a Result's value is not a Problem");

 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Problem problem) : value_(std::move(problem)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(value_); }

  // Only valid when ok().
  [[nodiscard]] T& value() & { return std::get<T>(value_); }
  [[nodiscard]] const T& value() const& { return std::get<T>(value_); }
  [[nodiscard]] T&& value() && { return std::get<T>(std::move(value_)); }
  [[nodiscard]] T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Only valid when !ok(): the Problem, to hand on as it is, and its parts.
  [[nodiscard]] const Problem& failure() const { return std::get<Problem>(value_); }
  [[nodiscard]] const std::string& problem() const { return failure().description; }
  [[nodiscard]] Problem::Kind kind() const { return failure().kind; }

 private:
  std::variant<T, Problem> value_;
};

// An operation that returns nothing: done, or the Problem.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem)), failed_(true) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return !failed_; }

  // Only meaningful when !ok().
  [[nodiscard]] const Problem& failure() const { return problem_; }
  [[nodiscard]] const std::string& problem() const { return problem_.description; }
  [[nodiscard]] Problem::Kind kind() const { return problem_.kind; }

 private:
  Problem problem_;
  bool failed_ = false;
};

// No conversion to bool: where an optional problem turns into a Status, a
// left-over `if (auto problem = ...)` must fail to build, not mean the opposite.
using Status = Result<void>;

}  // namespace mossgate
