#pragma once

// The user home that admission tests judge paths in: /Users/dev inside the
// private root, with real directories, files and symbolic links.

#include <filesystem>

#include "tests/support/file_tree.h"

namespace mossgate::testing {

// The helper's own home: the fallback for paths outside /Users.
inline constexpr const char* kFallbackHome = "/var/root";

class DevHome {
 public:
  DevHome();
  ~DevHome();
  DevHome(const DevHome&) = delete;
  DevHome& operator=(const DevHome&) = delete;
};

}  // namespace mossgate::testing
