#include "removal/first_error.h"

#include <gtest/gtest.h>

namespace removal {

// The engine reports through Foundation's error.
using foundation::NSError;

namespace {

// Catches an order that is not a depth-first walk with names sorted byte by
// byte: a folder's own failure after its contents when it was refused before
// them, a folder left behind reported before the failure inside it that
// caused it, names compared as whole paths ("a/z" after "a-b" because '/'
// sorts before '-'), or bytes compared as signed.
TEST(FirstError, KeepsTheEarliestFailureInRemovalOrder) {
  using enum ErrorMoment;
  struct Case {
    const char* first;
    ErrorMoment firstMoment;
    const char* second;
    ErrorMoment secondMoment;
  };
  const Case cases[] = {
      {"/t/a", beforeContents, "/t/a/x", beforeContents},
      {"/t/a/x", beforeContents, "/t/a", afterContents},
      {"/t/a", afterContents, "/t/b", beforeContents},
      {"/t/a/z", beforeContents, "/t/a-b", beforeContents},
      {"/t/a", beforeContents, "/t/\xc3\xa9", beforeContents},
      {"/t/a", beforeContents, "/t/a", afterContents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " before " + c.second);
    EXPECT_TRUE(comesFirstInRemovalOrder(c.first, c.firstMoment, c.second, c.secondMoment));
    EXPECT_FALSE(comesFirstInRemovalOrder(c.second, c.secondMoment, c.first, c.firstMoment));
    // Whichever is recorded first, the earlier one is kept.
    for (const bool earlierFirst : {true, false}) {
      FirstError errors;
      const NSError first{1, c.first};
      const NSError second{2, c.second};
      if (earlierFirst) errors.record(first, c.firstMoment);
      errors.record(second, c.secondMoment);
      if (!earlierFirst) errors.record(first, c.firstMoment);
      EXPECT_EQ(errors.take()->code, 1);
    }
  }
}

}  // namespace
}  // namespace removal
