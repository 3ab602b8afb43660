// Runs in a private root (tests/support), so /tmp here is a private tmpfs and
// the suites live in a scratch configuration directory.

#include "platform/foundation/ns_user_defaults.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/file_tree.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entriesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

class NSUserDefaultsTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/defaults-test"};
  const fs::path config = scratch.path() / "config";

  void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0); }
  void TearDown() override { (void)::unsetenv("XDG_CONFIG_HOME"); }

  static std::unique_ptr<NSUserDefaults> suite(std::string_view name = "TEAM000001.app.Test") {
    auto defaults = NSUserDefaults::initWithSuiteName(name);
    EXPECT_NE(defaults, nullptr);
    return defaults;
  }
};

// Catches a suite name that could leave the defaults directory or name a
// hidden file, and a refusal of ordinary reverse-domain names.
TEST_F(NSUserDefaultsTest, AcceptsOnlyPlainSuiteNames) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"M0SSGATE42.app.Mossgate", true},
      {"group_name-2", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"a/b", false},
      {"../escape", false},
      {"with space", false},
      {std::string("nul\0byte", 8), false},
      {"NSGlobalDomain", false},
      {std::string(201, 'a'), false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(NSUserDefaults::initWithSuiteName(testCase.name) != nullptr, testCase.accepted);
  }
}

// Catches the suite landing outside $XDG_CONFIG_HOME, or a relative value
// being trusted instead of falling back to ~/.config.
TEST_F(NSUserDefaultsTest, KeepsSuitesUnderTheConfigurationDirectory) {
  EXPECT_EQ(suite("S")->databasePath(), config / "defaults" / "S.sqlite");
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", "relative/dir", 1), 0);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(suite("S")->databasePath(), fs::path(home) / ".config" / "defaults" / "S.sqlite");
  }
}

// Catches a data value readable as text or the other way round, and text that
// looks like a number or bytes with NUL coming back changed.
TEST_F(NSUserDefaultsTest, KeepsTheKindOfEachValue) {
  auto defaults = suite();
  const Data bytes = {'{', 0, 0xff, '}'};
  ASSERT_TRUE(defaults->setObject(bytes, "data"));
  ASSERT_TRUE(defaults->setObject(std::string_view("123"), "text"));
  ASSERT_TRUE(defaults->setObject(Data{}, "empty"));

  EXPECT_EQ(defaults->dataForKey("data"), bytes);
  EXPECT_EQ(defaults->stringForKey("data"), std::nullopt);
  EXPECT_EQ(defaults->stringForKey("text"), "123");
  EXPECT_EQ(defaults->dataForKey("text"), std::nullopt);
  EXPECT_EQ(defaults->dataForKey("empty"), Data{});
  EXPECT_EQ(defaults->dataForKey("missing"), std::nullopt);
}

// Catches a stale value after an overwrite, a write that changes kind but
// keeps the old one, and keys leaking across suites.
TEST_F(NSUserDefaultsTest, OverwritesAndRemoves) {
  auto defaults = suite();
  ASSERT_TRUE(defaults->setObject(Data{'1'}, "key"));
  ASSERT_TRUE(defaults->setObject(Data{'2'}, "key"));
  EXPECT_EQ(defaults->dataForKey("key"), Data{'2'});
  ASSERT_TRUE(defaults->setObject(std::string_view("3"), "key"));
  EXPECT_EQ(defaults->dataForKey("key"), std::nullopt);
  EXPECT_EQ(suite("other.suite")->stringForKey("key"), std::nullopt);
  ASSERT_TRUE(defaults->removeObjectForKey("key"));
  EXPECT_EQ(defaults->stringForKey("key"), std::nullopt);
}

// Catches a reader that creates the directory, the database or SQLite's side
// files: reading must leave the disk as it found it.
TEST_F(NSUserDefaultsTest, ReadingCreatesNothing) {
  auto defaults = suite();
  EXPECT_EQ(defaults->dataForKey("key"), std::nullopt);
  EXPECT_FALSE(testsupport::entryExists(config));

  ASSERT_TRUE(defaults->setObject(Data{'x'}, "key"));
  const auto before = entriesIn(config / "defaults");
  EXPECT_EQ(defaults->dataForKey("key"), Data{'x'});
  EXPECT_EQ(defaults->dataForKey("other"), std::nullopt);
  EXPECT_EQ(entriesIn(config / "defaults"), before);
}

// Catches a database that is not a defaults suite (or not a database at all)
// being reported as anything but no value.
TEST_F(NSUserDefaultsTest, ForeignFilesHoldNoValues) {
  auto defaults = suite();
  testsupport::makeFile(defaults->databasePath(), "not a database");
  EXPECT_EQ(defaults->dataForKey("key"), std::nullopt);
  EXPECT_EQ(defaults->stringForKey("key"), std::nullopt);
}

// Catches the store following a link planted in place of the database.
TEST_F(NSUserDefaultsTest, RefusesALinkInPlaceOfTheDatabase) {
  auto elsewhere = suite("elsewhere");
  ASSERT_TRUE(elsewhere->setObject(Data{'s'}, "key"));
  auto defaults = suite();
  testsupport::makeLink(elsewhere->databasePath(), defaults->databasePath());
  EXPECT_EQ(defaults->dataForKey("key"), std::nullopt);
  EXPECT_FALSE(defaults->setObject(Data{'t'}, "key"));
  EXPECT_EQ(elsewhere->dataForKey("key"), Data{'s'});
}

}  // namespace
}  // namespace foundation
