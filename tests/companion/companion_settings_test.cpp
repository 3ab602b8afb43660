// companion.conf: what each setting means, and a bad value refused by name.

#include "companion/companion_settings.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using mossgate::companion::CompanionSettings;
using mossgate::companion::loadSettings;
using mossgate::companion::settingList;
using Values = std::optional<std::vector<std::string>>;

const fs::path kScratch = "/run/companion-settings-test";
const std::string kHome = "/home/dev";

// Catches a setting read wrong or ignored, and a bad value taken silently
// (a relative root, "/", a negative or absurd age, an unknown target id).
TEST(CompanionSettingsTest, EachSettingAndEachBadValue) {
  const testsupport::ScratchDirectory scratch(kScratch);
  const struct {
    const char* text;
    std::vector<std::string> roots;
    int staleDays;
    std::optional<std::vector<std::string>> quick;
    const char* problem;  // a word the problem names, or nothing when it loads
  } cases[] = {
      {"", {kHome}, 30, std::nullopt, nullptr},
      {"[projects]\nroots=~;~/src;/srv/code/\nstale-days=7\n", {kHome, kHome + "/src", "/srv/code"}, 7, std::nullopt, nullptr},
      {"[quick-clean]\ntargets=pip-cache;trash\n", {kHome}, 30, std::vector<std::string>{"pip-cache", "trash"}, nullptr},
      {"[quick-clean]\ntargets=\n", {kHome}, 30, std::vector<std::string>{}, nullptr},
      {"[projects]\nroots=src\n", {}, 0, std::nullopt, "roots"},
      {"[projects]\nroots=/\n", {}, 0, std::nullopt, "roots"},
      {"[projects]\nstale-days=-1\n", {}, 0, std::nullopt, "stale-days"},
      {"[projects]\nstale-days=soon\n", {}, 0, std::nullopt, "stale-days"},
      {"[quick-clean]\ntargets=pip-cache;rm-rf\n", {}, 0, std::nullopt, "rm-rf"},
      {"not a key file", {}, 0, std::nullopt, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path file = kScratch / "companion.conf";
    testsupport::makeFile(file, c.text);
    const auto loaded = loadSettings(file, kHome);
    if (c.problem != nullptr) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_NE(loaded.problem().find(c.problem), std::string::npos) << loaded.problem();
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.problem();
    EXPECT_EQ(loaded.value().projectRoots, c.roots);
    EXPECT_EQ(loaded.value().staleProjectDays, c.staleDays);
    EXPECT_EQ(loaded.value().quickCleanIds, c.quick);

    // What is saved reads back the same.
    const fs::path saved = kScratch / "saved/companion.conf";
    const auto problem = mossgate::companion::saveSettings(saved, loaded.value(), kHome);
    ASSERT_TRUE(problem.ok()) << problem.problem();
    const auto again = loadSettings(saved, kHome);
    ASSERT_TRUE(again.ok()) << again.problem();
    EXPECT_EQ(again.value().projectRoots, c.roots);
    EXPECT_EQ(again.value().staleProjectDays, c.staleDays);
    EXPECT_EQ(again.value().quickCleanIds, c.quick);
  }
  EXPECT_TRUE(loadSettings(kScratch / "missing.conf", kHome).ok());
}

// Catches an exclusion read wrong or lost on saving, and one that leaves a
// way around it: a path that holds an excluded folder is excluded too (its
// removal would take the folder with it), a sibling sharing its prefix not.
TEST(CompanionSettingsTest, ExclusionsKeepFoldersAtInAndAroundThem) {
  const testsupport::ScratchDirectory scratch(kScratch);
  const fs::path file = kScratch / "companion.conf";
  testsupport::makeFile(file, "[exclusions]\ntargets=trash;go-modules\npaths=~/src/app;/srv/keep/\n");
  const auto loaded = loadSettings(file, kHome);
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  const CompanionSettings& settings = loaded.value();
  EXPECT_EQ(settings.excludedTargets, (std::vector<std::string>{"trash", "go-modules"}));
  EXPECT_EQ(settings.excludedPaths, (std::vector<std::string>{kHome + "/src/app", "/srv/keep"}));
  EXPECT_TRUE(settings.excludesTarget("trash"));
  EXPECT_FALSE(settings.excludesTarget("pip-cache"));
  const struct {
    std::string path;
    bool excluded;
  } paths[] = {
      {kHome + "/src/app", true},           {kHome + "/src/app/node_modules", true},
      {kHome + "/src", true},               {kHome, true},
      {kHome + "/src/app2", false},         {kHome + "/src/other/node_modules", false},
      {"/srv/keep/x", true},                {"/srv/kept", false},
  };
  for (const auto& c : paths) EXPECT_EQ(settings.excludesPath(c.path), c.excluded) << c.path;

  const fs::path saved = kScratch / "saved/companion.conf";
  ASSERT_TRUE(mossgate::companion::saveSettings(saved, settings, kHome).ok());
  const auto again = loadSettings(saved, kHome);
  ASSERT_TRUE(again.ok()) << again.problem();
  EXPECT_EQ(again.value().excludedTargets, settings.excludedTargets);
  EXPECT_EQ(again.value().excludedPaths, settings.excludedPaths);

  for (const char* bad : {"[exclusions]\ntargets=rm-rf\n", "[exclusions]\npaths=src/app\n"}) {
    testsupport::makeFile(file, bad);
    const auto refused = loadSettings(file, kHome);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_NE(refused.problem().find("[exclusions]"), std::string::npos) << refused.problem();
  }
}

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Catches an edit of one key that loses the user's comments or other keys,
// that saves a value the reader refuses, or that overwrites a file the
// reader already refuses (or leaves its half-written file behind).
TEST(CompanionSettingsTest, OneKeyEditedKeepsTheRestAndNeverWhatTheReaderRefuses) {
  const testsupport::ScratchDirectory scratch(kScratch);
  const struct {
    const char* text;
    const char* group;
    const char* key;
    Values list;                // set, or removed when nothing
    std::optional<int> number;  // set instead of the list
    const char* problem;        // a word the refusal names, or nothing when it is saved
  } cases[] = {
      {"# mine\n[projects]\nstale-days=7\n", "projects", "roots", std::vector<std::string>{"~/src", "/srv/code"},
       std::nullopt, nullptr},
      {"# mine\n[exclusions]\ntargets=trash\n[projects]\nstale-days=7\n", "exclusions", "targets", std::nullopt,
       std::nullopt, nullptr},
      {"# mine\n[projects]\nstale-days=7\n", "quick-clean", "targets", std::vector<std::string>{}, std::nullopt,
       nullptr},
      {"# mine\n[projects]\nroots=~/src\n", "projects", "stale-days", std::nullopt, 7, nullptr},
      {"# mine\n[projects]\nstale-days=7\n", "projects", "roots", std::vector<std::string>{"src"}, std::nullopt,
       "roots"},
      {"# mine\n[projects]\nstale-days=7\n", "projects", "stale-days", std::nullopt, -1, "stale-days"},
      {"# mine\n[projects]\nstale-days=soon\n", "quick-clean", "targets", std::vector<std::string>{"trash"},
       std::nullopt, "stale-days"},
      {"# mine\nnot a key file\n", "quick-clean", "targets", std::vector<std::string>{"trash"}, std::nullopt,
       "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.key);
    const fs::path file = kScratch / "companion.conf";
    testsupport::makeFile(file, c.text);
    const auto problem = c.number ? mossgate::companion::saveSettingNumber(file, kHome, c.group, c.key, *c.number)
                                  : mossgate::companion::saveSettingList(file, kHome, c.group, c.key, c.list);
    EXPECT_FALSE(fs::exists(file.string() + ".partial"));
    if (c.problem != nullptr) {
      ASSERT_FALSE(problem.ok());
      EXPECT_NE(problem.problem().find(c.problem), std::string::npos) << problem.problem();
      EXPECT_NE(problem.problem().find(file.string()), std::string::npos) << problem.problem();
      EXPECT_EQ(contents(file), c.text);
      continue;
    }
    ASSERT_TRUE(problem.ok()) << problem.problem();
    EXPECT_TRUE(contents(file).starts_with("# mine\n")) << contents(file);
    EXPECT_TRUE(loadSettings(file, kHome).ok());
    if (c.number) {
      EXPECT_EQ(loadSettings(file, kHome).value().staleProjectDays, *c.number);
      EXPECT_EQ(settingList(file, "projects", "roots"), Values(std::vector<std::string>{"~/src"}));
    } else {
      // Read back as written, not as the folders it names.
      EXPECT_EQ(settingList(file, c.group, c.key), c.list);
      EXPECT_EQ(loadSettings(file, kHome).value().staleProjectDays, 7);
    }
  }
  EXPECT_EQ(settingList(kScratch / "missing.conf", "projects", "roots"), std::nullopt);
}

}  // namespace
