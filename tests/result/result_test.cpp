#include "result/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace mossgate {
namespace {

// An optional problem that turns into a Status must not keep compiling as
// `if (auto problem = f())`: with a conversion to bool it would mean the opposite.
static_assert(!std::is_constructible_v<bool, Status>);
static_assert(!std::is_constructible_v<bool, Result<std::string>>);
static_assert(!std::is_convertible_v<Result<int>, int>);

Result<std::string> greeting(bool works) {
  if (!works) return Problem{.description = "no words", .kind = Problem::Kind::usage};
  return std::string("hello");
}

// Catches a Result that loses its value or its problem, or their kind, on the way out.
TEST(Result, CarriesTheValueOrTheProblemWithItsKind) {
  const auto done = greeting(true);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done.value(), "hello");
  EXPECT_EQ(done.valueOr("fallback"), "hello");

  const auto failed = greeting(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.problem(), "no words");
  EXPECT_EQ(failed.kind(), Problem::Kind::usage);
  EXPECT_EQ(failed.failure().description, "no words");
  EXPECT_EQ(failed.valueOr("fallback"), "fallback");
}

// Catches a value that is copied where it should move (a value only movable would not build).
TEST(Result, MovesAValueOut) {
  Result<std::unique_ptr<int>> held = std::make_unique<int>(7);
  ASSERT_TRUE(held.ok());
  const std::unique_ptr<int> taken = std::move(held).value();
  EXPECT_EQ(*taken, 7);
}

// Catches a Status that is not ok by default, or forgets the problem it was given.
TEST(Status, IsDoneUntilGivenAProblem) {
  Status status;
  EXPECT_TRUE(status.ok());
  status = Problem{.description = "the disk is full", .kind = Problem::Kind::cannotWrite};
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.problem(), "the disk is full");
  EXPECT_EQ(status.kind(), Problem::Kind::cannotWrite);
  EXPECT_EQ(status.failure().description, "the disk is full");
}

}  // namespace
}  // namespace mossgate
