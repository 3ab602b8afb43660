#pragma once

// What the companion offers to clean: one table of locations in the user's
// home, each with a stable id that scripts and settings may name, what it
// is, what the user loses by cleaning it, and who removes it.

#include <span>
#include <string_view>

namespace mossgate::companion {

enum class TargetKind {
  cache,        // downloads and caches that tools fetch or rebuild on demand
  buildOutput,  // outputs a build regenerates from sources the user keeps
  toolchain,    // compilers, SDKs and runtimes the user installed
  logs,         // diagnostic logs
  trash,        // what the user already threw away
  projects,     // build folders found in the user's projects
};

enum class TargetScope {
  contents,   // each entry inside is an item; the directory itself stays
  whole,      // the location itself is the one item
  remainder,  // each entry inside that no other target claims is an item
  freedesktopTrash,  // each files/ entry with its info/ record
  projectDiscovery,  // build folders found in the project roots, not at a location
};

// Who deletes the target's items. The helper's allowlist decides what it
// removes; what lies outside it and belongs to the user (project build
// output, the freedesktop Trash, editors' caches) is removed by the
// companion itself, as the user, with the same link-safe deletion.
enum class Remover {
  helper,
  user,
};

struct CatalogueTarget {
  std::string_view id;        // stable: settings, --only and --json use it
  std::string_view name;      // for people, in English; a label key of the "mossgate" catalogs
  std::string_view location;  // relative to the home directory, no leading "/"; empty for projects
  TargetScope scope;
  TargetKind kind;
  Remover remover;
  std::string_view description;  // what it is, one line; a label key too
  std::string_view loses;        // what cleaning it costs the user, one line; a label key too
  bool quickClean;               // comes back by itself, without a long download
  bool selectedByDefault;        // offered in --selected and the widget's figure
};

[[nodiscard]] std::span<const CatalogueTarget> catalogue();

// The target with this id, or nothing.
[[nodiscard]] const CatalogueTarget* targetWithId(std::string_view id);

// Another system's folder (macOS's): offered only in a home that has it.
[[nodiscard]] bool fromAnotherSystem(const CatalogueTarget& target);

// "cache", "build output", ...: for people.
[[nodiscard]] std::string_view kindName(TargetKind kind);
// "cache", "build-output", ...: for programs (--json).
[[nodiscard]] std::string_view kindId(TargetKind kind);

}  // namespace mossgate::companion
