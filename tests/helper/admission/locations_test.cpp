/*
 * Pins the tables and predicates that path admission rests on: the ordered list of allowed roots,
 * the set of protected file names and the rule for credential stores. Each test passes plain
 * strings and lays out no directories, so homes such as /Users/dev are only text here. The root
 * list is checked in two steps: first its order and content for one home, then that list serves as
 * the reference for other spellings of the home. The two predicates are checked with matches and
 * near misses.
 */
#include "helper/admission/locations.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/ns_string_path.h"

namespace mossgate {
namespace {

using ::testing::ElementsAre;

// Catches a root list that is reordered, shortened, mistyped in case, or
// that doubles separators for a home given with a trailing "/".
TEST(AllowedRoots, Lists79RootsInTableOrder) {
  const std::vector<std::string> roots = allowedRoots("/Users/dev");
  // Fatal on purpose: the iterator arithmetic and fixed indexes below would run out of range on a
  // shorter list.
  ASSERT_EQ(roots.size(), 79U);
  // Parentheses are needed here: with braces, deduction would build a vector of two iterators
  // instead of copying the range between them.
  EXPECT_THAT(std::vector(roots.begin(), roots.begin() + 2),
              ElementsAre("/Users/dev/Library/Developer", "/Users/dev/Library/Caches"));
  EXPECT_THAT(std::vector(roots.end() - 6, roots.end()),
              ElementsAre("/Users/dev/.Trash", "/Library/Developer", "/private/var/folders", "/var/folders", "/tmp",
                          "/private/tmp"));
  const struct {
    size_t entry;  // 1-based, as the table counts
    const char* root;
  } spotChecks[] = {
      {9, "/Users/dev/Library/pnpm"},        {10, "/Users/dev/Library/Python"},
      {29, "/Users/dev/.cargo"},             {40, "/Users/dev/.dartServer"},
      {41, "/Users/dev/.fvm"},               {42, "/Users/dev/fvm"},
      {45, "/Users/dev/.local/share/NuGet"}, {46, "/Users/dev/go/pkg"},
      {49, "/Users/dev/miniconda3"},         {53, "/Users/dev/micromamba"},
      {67, "/Users/dev/.config/manicode-staging"}, {73, "/Users/dev/.local/state/goose"},
  };
  // Samples the middle of the table, where neighbours are easily swapped: entry 41 is read from
  // index 40 and must be .fvm, with fvm right after it.
  for (const auto& check : spotChecks) {
    SCOPED_TRACE(check.entry);
    EXPECT_EQ(roots[check.entry - 1], check.root);
  }
  EXPECT_EQ(allowedRoots("/Users/dev/"), roots);
}

// Catches a home-relative root that is not in standard form for a home
// spelt with repeated or trailing separators, "." parts, as "/" or relative.
TEST(AllowedRoots, AreStandardizedForEveryHomeSpelling) {
  const std::string reference = "/Users/dev";
  const std::vector<std::string> referenceRoots = allowedRoots(reference);
  // Relies on the absolute roots standing last, so that indexes below this count are the entries
  // built from the home.
  const size_t homeRelative = referenceRoots.size() - absoluteRoots().size();
  for (const char* home : {"/Users/dev", "//Users//dev/", "/Users/./dev/.", "/", "", ".", "relative/home", "./x//"}) {
    SCOPED_TRACE(home);
    const std::vector<std::string> roots = allowedRoots(home);
    ASSERT_EQ(roots.size(), referenceRoots.size());
    for (size_t i = 0; i < homeRelative; ++i) {
      // The reference home has no trailing "/", so cutting its 10 characters off
      // "/Users/dev/Library/Developer" leaves "/Library/Developer" with its leading separator.
      const std::string suffix = referenceRoots[i].substr(reference.size());
      // The raw home goes in front unchanged, so "/" gives "//Library/Developer" before
      // standardizing and "" gives "/Library/Developer".
      EXPECT_EQ(roots[i], foundation::stringByStandardizingPath(std::string(home) + suffix));
    }
  }
}

// Catches a missing or misspelt protected name, and matching that is not
// exact and case-sensitive.
TEST(ProtectedFileNames, MatchesTheWholeNameExactly) {
  const char* names[] = {
      "Cookies", "Cookies-journal", "Local Storage", "Session Storage", "IndexedDB", "WebStorage", "Local State",
      "Preferences", "TransportSecurity", "Trust Tokens", "Trust Tokens-journal", ".credentials.json",
      "credentials.json", "auth.json", "settings.json", "config.json", "config.yaml", "secrets.yaml",
      "claude_desktop_config.json", "opencode.json", "opencode.jsonc", "id_ed25519", "id_ed25519.pub", "id_rsa",
      "id_rsa.pub", "statsig", "session-env", ".claude.json", "usage.json", "quota.json", "state.json", "agents",
      "skills", "sessions", "mcp-secrets", "mcp-oauth-config", ".netrc", ".npmrc", ".pypirc", "token",
      "credentials.db", "access_tokens.db", "application_default_credentials.json", "credentials",
      "credentials.toml", "settings.xml", "settings-security.xml", "gradle.properties", "config.toml", ".yarnrc",
      ".yarnrc.yml", ".git-credentials", ".condarc", "NuGet.Config", "nuget.config", "adbkey", "adbkey.pub",
      "debug.keystore",
  };
  // Counts the test's own list, so a name dropped from it by accident fails here instead of
  // quietly going unchecked.
  ASSERT_EQ(std::size(names), 58U);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(protectedFileNames(name));
  }
  for (const char* name : {"cookies", "Cookies.bak", "my-token", "token ", "projects", "", "config.json.bak"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(protectedFileNames(name));
  }
}

// Catches a credential rule that misses a store, a path below one, or a
// directory holding one, or that also catches look-alike siblings.
TEST(IsProtectedCredentialPath, ProtectsStoresTheirContentsAndTheirAncestors) {
  // A parent is protected because it holds a store: .config is, through .config/gcloud, while its
  // other child .config/opencode is not. The .sshbackup row rules out bare prefix matching, and
  // /Users/other/.ssh shows that stores count only below the home passed in.
  const struct {
    const char* path;
    bool isProtected;
  } cases[] = {
      {"/Users/dev/.ssh", true},
      {"/Users/dev/.ssh/config", true},
      {"/Users/dev/.gnupg/private-keys-v1.d", true},
      {"/Users/dev/Library/Keychains/login.keychain-db", true},
      {"/Users/dev/.local/share/keyrings", true},
      {"/Users/dev/.config/gcloud/x", true},
      {"/Users/dev/.config", true},
      {"/Users/dev/.local", true},
      {"/Users/dev/.local/share", true},
      {"/Users/dev/Library", true},
      {"/Users/dev", true},
      {"/Users/dev/.sshbackup", false},
      {"/Users/dev/.config/opencode", false},
      {"/Users/dev/.local/share/pnpm", false},
      {"/Users/dev/.docker", false},
      {"/Users/other/.ssh", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The home carries a trailing "/" while the paths do not, so every row also depends on the
    // home being normalised before the comparison.
    EXPECT_EQ(isProtectedCredentialPath(c.path, "/Users/dev/"), c.isProtected);
  }
}

}  // namespace
}  // namespace mossgate
