#pragma once

// The window's list as plain values: one row per catalogue target found and
// per project, grouped by kind, sorted and filtered without GTK, and the
// items a clean of the chosen rows removes. The scan's own figures are kept
// as they are, so the window shows what `mossgatectl scan` prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/reclaimable_scan.h"

namespace mossgateapp {

// The list's sections, in the order they are shown.
enum class RowGroup { caches, buildOutput, toolchains, trash, projects };

struct ReclaimableRow {
  std::string id;     // the catalogue id, or the project's path
  RowGroup group = RowGroup::caches;
  std::string title;  // the target's name in the user's language, or the project's path below the home as "~/..."
  std::string description;
  std::string loses;
  std::int64_t bytes = 0;
  std::int64_t items = 0;
  // Days since anything in it changed (for a project: outside its build
  // folders); none for a target that holds nothing.
  std::optional<std::int64_t> ageDays;
  bool selected = false;
  bool quickClean = false;
  // Folders in it that could not be read: their contents are not counted,
  // and a clean removes them unseen, so the confirmation names them.
  std::vector<std::string> unreadable;

  friend bool operator==(const ReclaimableRow&, const ReclaimableRow&) = default;
};

enum class RowOrder { size, age };

[[nodiscard]] RowGroup groupOf(const mossgate::companion::CatalogueTarget& target);
[[nodiscard]] std::string_view groupId(RowGroup group);  // "caches", "build-output", ... for --dump-state

// A target or a project as soon as it is measured (its figures before
// hard-link groups are settled).
[[nodiscard]] ReclaimableRow rowOf(const mossgate::companion::TargetUsage& usage);
[[nodiscard]] ReclaimableRow rowOf(const mossgate::companion::ProjectUsage& project, const std::string& home);

// Every target present and every project, the projects target itself
// standing for nothing but its projects.
[[nodiscard]] std::vector<ReclaimableRow> rowsOf(const mossgate::companion::ReclaimableScan& scan,
                                                 const std::string& home);

// Grouped, then largest (or oldest; rows without an age last) first, then by title.
void sortRows(std::vector<ReclaimableRow>& rows, RowOrder order);
// The order sortRows gives, one pair at a time (the window's lists sort with it).
[[nodiscard]] bool rowBefore(const ReclaimableRow& a, const ReclaimableRow& b, RowOrder order);

// A case-insensitive match of the title, the id, or the description.
[[nodiscard]] bool rowMatches(const ReclaimableRow& row, std::string_view search);

// What a clean of the chosen rows removes, taken from the scan: a target's
// items, a project's build folders. Ids the scan does not know are ignored.
[[nodiscard]] std::vector<mossgate::companion::ReclaimableItem> itemsToClean(
    const mossgate::companion::ReclaimableScan& scan, const std::vector<std::string>& chosenIds);

// Every item the scan measured, for the plan's "measure again together" rule.
[[nodiscard]] size_t itemsScanned(const mossgate::companion::ReclaimableScan& scan);

}  // namespace mossgateapp
