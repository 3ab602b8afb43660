// Which folders beside which markers are a project's build output.

#include "companion/project_discovery.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_tree.h"

namespace mossgate::companion {
namespace {

namespace fs = std::filesystem;

// Catches a build system whose output is not found, or a folder taken for
// build output only for its name.
TEST(ProjectDiscoveryTest, BuildFoldersGoWithTheirMarkers) {
  const struct {
    const char* marker;
    const char* folder;
    const char* rule;  // nullptr: not build output
  } cases[] = {
      {"Cargo.toml", "target", "target"},
      {"pom.xml", "target", "target"},
      {"Makefile", "target", nullptr},
      {"package.json", "node_modules", "node_modules"},
      {"pom.xml", "node_modules", nullptr},
      {"build.gradle.kts", "build", "build"},
      {"pom.xml", "build", nullptr},
      {"pyproject.toml", "dist", "dist"},
  };
  const testsupport::ScratchDirectory scratch{"/tmp/discovery"};
  for (const auto& c : cases) {
    const fs::path project = scratch.path() / (std::string(c.marker) + "-" + c.folder);
    testsupport::makeFile(project / c.marker);
    testsupport::makeFile(project / c.folder / "output");
  }
  mossgate::companion::DiscoveryOptions options;
  options.roots = {scratch.path().string()};
  const auto found = discoverProjects(options);
  for (const auto& c : cases) {
    const fs::path project = scratch.path() / (std::string(c.marker) + "-" + c.folder);
    std::vector<std::string> rules;
    for (const DiscoveredProject& discovered : found) {
      if (discovered.path != project.string()) continue;
      for (const BuildFolder& folder : discovered.buildFolders) {
        EXPECT_EQ(folder.path, (project / c.folder).string());
        rules.emplace_back(folder.rule);
      }
    }
    EXPECT_EQ(rules, c.rule ? std::vector<std::string>{c.rule} : std::vector<std::string>{}) << project;
  }
}

}  // namespace
}  // namespace mossgate::companion
