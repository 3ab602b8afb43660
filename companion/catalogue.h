#pragma once

// What the companion offers to clean: one table of locations in the user's
// home, each under one of the helper's allowed roots.

#include <span>
#include <string_view>

namespace mossgate::companion {

enum class TargetKind {
  cache,          // downloads and caches that tools fetch or rebuild on demand
  buildProducts,  // outputs a build regenerates from sources the user keeps
  toolchain,      // compilers, SDKs and runtimes the user installed
  logs,           // diagnostic logs
  trash,          // what the user already threw away
};

enum class TargetScope {
  contents,  // each entry inside is an item; the directory itself stays
  whole,     // the location itself is the one item
};

struct CatalogueTarget {
  std::string_view location;  // relative to the home directory, no leading "/"
  TargetScope scope;
  TargetKind kind;
  std::string_view description;  // one line
  bool quickClean;               // rebuilds itself; nothing the user would miss
  bool selectedByDefault;        // offered in --selected and the widget's figure
};

[[nodiscard]] std::span<const CatalogueTarget> catalogue();

[[nodiscard]] std::string_view kindName(TargetKind kind);

}  // namespace mossgate::companion
