// Runs in a private root (tests/support), so /tmp here is a private tmpfs and
// the suites live in a scratch configuration directory.

#include "platform/foundation/ns_user_defaults.h"

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>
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

// Catches a file that is not a database blocking every write for good, or
// being overwritten or deleted instead of kept aside under a dated name.
TEST_F(NSUserDefaultsTest, AWriteMovesAFileThatIsNotADatabaseAsideAndStartsAfresh) {
  auto defaults = suite();
  const std::string garbage = "not a database, but the user's bytes all the same";
  testsupport::makeFile(defaults->databasePath(), garbage);
  ASSERT_TRUE(defaults->setObject(Data{'n'}, "key"));
  EXPECT_EQ(defaults->dataForKey("key"), Data{'n'});

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(config / "defaults")) {
    if (entry.path().filename().string().starts_with("TEAM000001.app.Test.sqlite.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u) << testing::PrintToString(entriesIn(config / "defaults"));
  std::ifstream kept(aside[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
  // A database is never moved: a second write keeps it and adds nothing aside.
  ASSERT_TRUE(defaults->setObject(Data{'m'}, "key"));
  EXPECT_EQ(std::ranges::count_if(entriesIn(config / "defaults"),
                                  [](const std::string& name) { return name.find(".corrupt-") != std::string::npos; }),
            1);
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
