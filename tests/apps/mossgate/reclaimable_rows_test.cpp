// The window's rows without a display: their order, the search, and the
// items a clean of chosen rows takes from the scan.

#include "apps/mossgate/reclaimable_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "companion/catalogue.h"
#include "apps/mossgate/window_state.h"

namespace {

using mossgate::companion::ReclaimableItem;
using mossgate::companion::ReclaimableScan;
using mossgateapp::ReclaimableRow;
using mossgateapp::RowGroup;
using mossgateapp::RowOrder;

ReclaimableRow row(const char* id, RowGroup group, std::int64_t bytes, std::optional<std::int64_t> age = std::nullopt) {
  return {.id = id, .group = group, .title = id, .description = "", .loses = "", .bytes = bytes, .items = 1,
          .ageDays = age, .selected = false, .quickClean = false, .unreadable = {}};
}

std::vector<std::string> idsOf(const std::vector<ReclaimableRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& each : rows) ids.push_back(each.id);
  return ids;
}

// Catches rows leaving their group when sorted, a sort by age that puts a
// row without an age (a cache) among the projects, or ties in random order.
TEST(ReclaimableRowsTest, SortKeepsGroupsAndOrdersWithin) {
  const std::vector<ReclaimableRow> rows = {
      row("small-cache", RowGroup::caches, 10),       row("/p/new", RowGroup::projects, 500, 2),
      row("big-cache", RowGroup::caches, 900),        row("/p/old", RowGroup::projects, 100, 90),
      row("/p/unknown", RowGroup::projects, 700),     row("trash", RowGroup::trash, 50),
      row("tie-b", RowGroup::caches, 10),
  };
  const struct {
    RowOrder order;
    std::vector<std::string> expected;
  } cases[] = {
      {RowOrder::size, {"big-cache", "small-cache", "tie-b", "trash", "/p/unknown", "/p/new", "/p/old"}},
      {RowOrder::age, {"big-cache", "small-cache", "tie-b", "trash", "/p/old", "/p/new", "/p/unknown"}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.order == RowOrder::size ? "size" : "age");
    auto sorted = rows;
    mossgateapp::sortRows(sorted, expected.order);
    EXPECT_EQ(idsOf(sorted), expected.expected);
  }
}

// Catches a search that is case-sensitive or misses the description.
TEST(ReclaimableRowsTest, SearchMatchesTitleIdAndDescription) {
  ReclaimableRow cache = row("pip-cache", RowGroup::caches, 1);
  cache.description = "pip's downloaded Packages";
  const struct {
    const char* search;
    bool matches;
  } cases[] = {{"", true}, {"PIP", true}, {"packages", true}, {"npm", false}};
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.search);
    EXPECT_EQ(mossgateapp::rowMatches(cache, expected.search), expected.matches);
  }
}

// Catches a clean that takes more than was chosen: another target's items,
// an unchosen project's build folders, or the projects target's whole list
// when only one project was chosen.
TEST(ReclaimableRowsTest, ItemsToCleanAreTheChosenRowsOnly) {
  const auto* pip = mossgate::companion::targetWithId("pip-cache");
  const auto* npm = mossgate::companion::targetWithId("npm-cache");
  const auto* projects = mossgate::companion::targetWithId("projects");
  ASSERT_NE(pip, nullptr);
  ASSERT_NE(npm, nullptr);
  ASSERT_NE(projects, nullptr);
  const auto item = [](const char* path, const mossgate::companion::CatalogueTarget* target) {
    ReclaimableItem made;
    made.path = path;
    made.bytes = 1;
    made.entries = 1;
    made.target = target;
    return made;
  };
  ReclaimableScan scan;
  scan.targets.push_back({.target = pip, .present = true, .selected = true, .quickClean = true, .bytes = 1,
                          .entries = 1, .lastModified = 0, .ageDays = std::nullopt, .items = {item("/h/.cache/pip/a", pip)}, .unreadableDirectories = {},
                          .leftOut = {}});
  scan.targets.push_back({.target = npm, .present = true, .selected = true, .quickClean = true, .bytes = 1,
                          .entries = 1, .lastModified = 0, .ageDays = std::nullopt, .items = {item("/h/.npm/_cacache", npm)}, .unreadableDirectories = {},
                          .leftOut = {}});
  scan.targets.push_back({.target = projects, .present = true, .selected = true, .quickClean = false, .bytes = 2,
                          .entries = 2, .lastModified = 0, .ageDays = std::nullopt, .items = {item("/h/a/node_modules", projects), item("/h/b/target", projects)},
                          .unreadableDirectories = {}, .leftOut = {}});
  scan.projects.push_back({.path = "/h/a", .lastModified = 0, .ageDays = 90, .selected = true, .bytes = 1,
                           .entries = 1, .buildFolders = {item("/h/a/node_modules", projects)}});
  scan.projects.push_back({.path = "/h/b", .lastModified = 0, .ageDays = 1, .selected = false, .bytes = 1,
                           .entries = 1, .buildFolders = {item("/h/b/target", projects)}});

  std::vector<std::string> paths;
  for (const auto& chosen : mossgateapp::itemsToClean(scan, {"pip-cache", "/h/b", "projects", "unknown"})) {
    paths.push_back(chosen.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/h/.cache/pip/a", "/h/b/target"}));
  EXPECT_EQ(mossgateapp::itemsScanned(scan), 4u);

  const auto rows = mossgateapp::rowsOf(scan, "/h");
  EXPECT_EQ(idsOf(rows), (std::vector<std::string>{"pip-cache", "npm-cache", "/h/a", "/h/b"}));
  EXPECT_EQ(rows[0].title, "pip cache");  // the name people read; the id stays the row's key
  EXPECT_EQ(rows[2].title, "~/a");
}

// Catches a state file a reader cannot rely on: the phase, a row's figures
// and an age that is absent rather than a made-up number.
TEST(ReclaimableRowsTest, StateJsonSaysWhatTheWindowShows) {
  mossgateapp::WindowState state;
  state.phase = mossgateapp::Phase::results;
  state.rows = {row("pip-cache", RowGroup::caches, 4096), row("/h/a", RowGroup::projects, 8192, 12)};
  const auto document = nlohmann::json::parse(mossgateapp::stateJson(state));
  EXPECT_EQ(document["phase"], "results");
  EXPECT_EQ(document["rows"][0]["bytes"], 4096);
  EXPECT_TRUE(document["rows"][0]["ageDays"].is_null());
  EXPECT_EQ(document["rows"][1]["group"], "projects");
  EXPECT_EQ(document["rows"][1]["ageDays"], 12);
  EXPECT_EQ(document["banner"], "none");
}

// Catches a writer that drops the last state when the window closes right
// after a change, or writes an older state over a newer one.
TEST(ReclaimableRowsTest, StateFileWriterLeavesTheNewestState) {
  char directory[] = "/tmp/mossgate-state-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/state.json";
  {
    mossgateapp::StateFileWriter writer(path);
    mossgateapp::WindowState state;
    for (const auto phase : {mossgateapp::Phase::scanning, mossgateapp::Phase::results, mossgateapp::Phase::done}) {
      state.phase = phase;
      writer.write(state);
    }
  }
  std::ifstream written(path);
  EXPECT_EQ(nlohmann::json::parse(written)["phase"], "done");
  std::filesystem::remove_all(directory);
}

}  // namespace
