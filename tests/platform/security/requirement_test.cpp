/*
 * Exercises the requirement compiler from three sides. Accepted texts must yield an exact list of
 * clauses, and refused texts must yield no value from compileRequirement and a specific error from
 * SecRequirementCreateWithString. Randomly damaged texts need only be survived. Both tables are
 * walked under SCOPED_TRACE, so a failure shows the text that caused it.
 */
#include "platform/security/requirement.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/security/sec_code.h"

namespace security {
namespace {

using Clauses = std::vector<RequirementClause>;

// Catches a compiler that drops, reorders or mis-reads a clause of the forms the helper builds.
TEST(RequirementTest, CompilesTheSupportedForms) {
  // Clauses are expected in the order the text gives them. Tabs, newlines and repeated spaces
  // separate words like a single space, and the equals sign is optional after identifier. An
  // escaped quote or backslash loses its escape, and an empty quoted value still makes a clause.
  const struct {
    const char* text;
    Clauses expected;
  } cases[] = {
      {"anchor apple generic", {AnchorAppleGeneric{}}},
      {R"(identifier "app.Mossgate")", {SigningIdentifier{"app.Mossgate"}}},
      {R"(identifier = "app.Mossgate")", {SigningIdentifier{"app.Mossgate"}}},
      {R"(certificate leaf[subject.OU] = "M0SSGATE42")", {LeafSubjectOrganizationalUnit{"M0SSGATE42"}}},
      {R"(anchor apple generic and certificate leaf[subject.OU] = "M0SSGATE42" and identifier "app.Mossgate")",
       {AnchorAppleGeneric{}, LeafSubjectOrganizationalUnit{"M0SSGATE42"}, SigningIdentifier{"app.Mossgate"}}},
      {"  anchor\tapple\ngeneric  and identifier \"a\"  ", {AnchorAppleGeneric{}, SigningIdentifier{"a"}}},
      {R"(certificate leaf [ subject.OU ] = "A B")", {LeafSubjectOrganizationalUnit{"A B"}}},
      {R"(identifier "say \"hi\" \\ ok")", {SigningIdentifier{R"(say "hi" \ ok)"}}},
      {R"(identifier "")", {SigningIdentifier{""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto compiled = compileRequirement(c.text);
    // Leaves the test at the first text that fails to compile, because the next line dereferences
    // the result.
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(compiled->clauses, c.expected);
  }
}

// Catches a compiler that accepts text it does not understand, and so checks less than the text says.
TEST(RequirementTest, RefusesEverythingElse) {
  const char* cases[] = {
      "",
      "   ",
      "anchor apple",
      "anchor apple generic and",
      "and anchor apple generic",
      "anchor apple generic or identifier \"x\"",
      "anchor apple generic && identifier \"x\"",
      "!anchor apple generic",
      "not anchor apple generic",
      "(anchor apple generic)",
      "anchor trusted",
      "anchor apple",
      "identifier app.Mossgate",
      "identifier \"app.Mossgate\" identifier \"x\"",
      "identifier \"unterminated",
      "identifier \"bad escape \\n\"",
      "identifier = = \"x\"",
      "certificate leaf[subject.CN] = \"x\"",
      "certificate 1[subject.OU] = \"x\"",
      "certificate root[subject.OU] = \"x\"",
      "certificate leaf[subject.OU] \"x\"",
      "certificate leaf[subject.OU] = x",
      "certificate leaf subject.OU = \"x\"",
      "info [CFBundleVersion] = \"25\"",
      "entitlement [\"x\"] exists",
      "cdhash H\"0123\"",
      "ANCHOR APPLE GENERIC",
      "anchor apple generic; identifier \"x\"",
      "identifier \"x\" /* comment */",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(compileRequirement(text).has_value());
    // Starts as null so that the last check catches a refused call that still stores an object.
    SecRequirementRef requirement = nullptr;
    EXPECT_EQ(SecRequirementCreateWithString(text, kSecCSDefaultFlags, &requirement), errSecCSReqInvalid);
    EXPECT_EQ(requirement, nullptr);
  }
}

// Catches a compiler that crashes or reads past the text on damaged input (run under ASan/UBSan):
// seeded random edits of the helper's own requirement.
TEST(RequirementTest, DamagedTextNeverFatal) {
  const std::string valid =
      R"(anchor apple generic and certificate leaf[subject.OU] = "M0SSGATE42" and identifier "app.Mossgate")";
  // Mostly characters that shape the grammar, so a replacement can open or close a string, begin
  // an escape or unbalance a bracket.
  const std::string alphabet = "\"\\[]= .andx\n";
  // The fixed seed replays the same edits on every run, so a crash can be reproduced.
  std::mt19937 random(7);
  // No result is checked, since an edit inside a quoted value can leave the text valid.
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = valid;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < edits; ++i) {
      const size_t at = random() % damaged.size();
      if (random() % 2 == 0) {
        damaged[at] = alphabet[random() % alphabet.size()];
      } else {
        // The position is always below the size, and erase stops at the end of the string when
        // fewer characters remain than asked for.
        damaged.erase(at, 1 + random() % 4);
        // Keeps the text non-empty, as the next edit takes a remainder by its size.
        if (damaged.empty()) damaged = "x";
      }
    }
    (void)compileRequirement(damaged);
  }
}

}  // namespace
}  // namespace security
