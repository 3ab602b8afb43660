#include "platform/foundation/ns_string_path.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

struct Case {
  std::string_view input;
  std::string_view expected;
};

// Catches standardization that resolves "..", expands "~", rewrites
// "/private" or leaves "//", "/./" and trailing separators behind.
TEST(StringByStandardizingPath, ReducesOnlySeparatorsAndDotComponents) {
  const Case cases[] = {
      {"/Users/dev/Library/Caches/", "/Users/dev/Library/Caches"},
      {"//Users///dev//", "/Users/dev"},
      {"/Users/./dev/./x/.", "/Users/dev/x"},
      {"/Users/dev/../x", "/Users/dev/../x"},
      {"/Users/dev/..", "/Users/dev/.."},
      {"~/Library/Caches", "~/Library/Caches"},
      {"/private/tmp/x", "/private/tmp/x"},
      {"relative//dir/", "relative/dir"},
      {"/", "/"},
      {"///", "/"},
      {"", ""},
      {" /Users/dev/", " /Users/dev"},
      {"/Users/dev\n", "/Users/dev\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(stringByStandardizingPath(c.input), c.expected);
  }
}

// Catches a last component that keeps a trailing separator or loses the root.
TEST(LastPathComponent, TakesThePartAfterTheLastSeparator) {
  const Case cases[] = {
      {"/Users/dev/Cookies", "Cookies"}, {"/Users/dev/Cookies/", "Cookies"}, {"/", "/"},
      {"credentials.json", "credentials.json"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lastPathComponent(c.input), c.expected);
  }
}

// Catches ASCII-only trimming, and trimming that eats characters that are
// not white space (zero-width space, invalid bytes) or inner spaces.
TEST(StringByTrimmingWhitespaceAndNewlines, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const Case cases[] = {
      {"  /a b  ", "/a b"},
      {"\t\n\r\v\f/a\n", "/a"},
      {"\u00a0/a\u3000", "/a"},              // no-break and ideographic space (Zs)
      {"\u2028/a\u2029\u0085", "/a"},        // line and paragraph separators, NEL
      {"\u200b/a\u200b", "\u200b/a\u200b"},  // zero-width space is not white space
      {"\xff /a \xff", "\xff /a \xff"},      // invalid UTF-8 is kept as it is
      {" \xc2", "\xc2"},                     // a truncated sequence is not trimmed
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(stringByTrimmingWhitespaceAndNewlines(c.input), c.expected);
  }
}

// Catches a validator that lets overlongs, surrogates or truncated
// sequences through, or refuses valid multi-byte text.
TEST(IsValidUTF8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"/Users/dev", true},        {"/Users/d\u00e9v/\u2603/\U0001f600", true},
      {"\xc0\xaf", false},         {"\xed\xa0\x80", false},
      {"/a\xe2\x82", false},       {"\xff", false},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidUTF8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace foundation
