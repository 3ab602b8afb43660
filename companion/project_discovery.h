#pragma once

// Project build output found the way a developer would point at it: a
// `node_modules` beside its `package.json`, a `target` beside its
// `Cargo.toml` or `pom.xml`, a virtual environment holding `pyvenv.cfg`, a CMake build
// folder holding `CMakeCache.txt`, and so on. A found build folder is never
// entered looking for more, no link is followed, no mount is crossed, and
// folders whose names start with a dot are not walked (except the build
// folders that carry such names).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mossgate::companion {

struct BuildFolder {
  std::string path;       // absolute
  std::string_view rule;  // what made it one: "node_modules", "target", "CMakeCache.txt", ...
};

struct DiscoveredProject {
  std::string path;  // the folder holding the project's marker (or the build folder's parent)
  // Newest modification time (seconds since the epoch) of the project's
  // folder and everything in it outside its build folders and dot-folders.
  std::int64_t lastModified = 0;
  std::vector<BuildFolder> buildFolders;  // in name order
};

struct DiscoveryOptions {
  std::vector<std::string> roots;          // absolute folders to walk
  std::vector<std::string> skipped;        // absolute folders never entered (the catalogue's own locations)
  std::atomic<std::int64_t>* foldersRead = nullptr;  // optional progress counter
};

// Projects that hold at least one build folder, in path order.
[[nodiscard]] std::vector<DiscoveredProject> discoverProjects(const DiscoveryOptions& options);

}  // namespace mossgate::companion
