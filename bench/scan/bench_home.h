#pragma once

// The developer homes the scan benchmark measures, generated once below the
// build tree and reused (a ".generated" file marks a complete one).

#include <cstdint>
#include <filesystem>

namespace scanbench {

struct HomeShape {
  std::int64_t files = 0;
  std::int64_t directories = 0;
  int projects = 0;
};

// About 1 000 000 files: tool caches in ~/.cache, ~/.npm, ~/.cargo and
// ~/go, 200 projects (Node, Rust, Python) with their build folders, and
// documents; some hard links between caches. A `scale` below 1 shrinks
// every count but the 200 projects, for the app's benchmark, whose rows are
// the projects and targets rather than the files.
HomeShape generateLargeHome(const std::filesystem::path& home, double scale = 1.0);

// A small home shaped like the tests' fixture, with the caches BleachBit
// also knows: ~/.cache by tool, thumbnails, Firefox and Chromium caches, the
// freedesktop Trash, plus the toolchains' caches and projects it does not.
HomeShape generateFixtureHome(const std::filesystem::path& home);

}  // namespace scanbench
