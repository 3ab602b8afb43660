#include "apps/mossgate/reclaimable_rows.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "localization/localized_label.h"
#include "tools/mossgatectl/companion_session.h"

namespace mossgateapp {

using mossgate::companion::CatalogueTarget;
using mossgate::companion::ReclaimableItem;
using mossgate::companion::ReclaimableScan;
using mossgate::companion::TargetKind;
using mossgate::companion::TargetScope;
using mossgate::companion::TargetUsage;

RowGroup groupOf(const CatalogueTarget& target) {
  switch (target.kind) {
    case TargetKind::cache:
    case TargetKind::logs:  // regenerated like a cache, and as cheap to lose
      return RowGroup::caches;
    case TargetKind::buildOutput:
      return RowGroup::buildOutput;
    case TargetKind::toolchain:
      return RowGroup::toolchains;
    case TargetKind::trash:
      return RowGroup::trash;
    case TargetKind::projects:
      return RowGroup::projects;
  }
  return RowGroup::caches;
}

std::string_view groupId(RowGroup group) {
  switch (group) {
    case RowGroup::caches:
      return "caches";
    case RowGroup::buildOutput:
      return "build-output";
    case RowGroup::toolchains:
      return "toolchains";
    case RowGroup::trash:
      return "trash";
    case RowGroup::projects:
      return "projects";
  }
  return "caches";
}

ReclaimableRow rowOf(const TargetUsage& usage) {
  const CatalogueTarget& target = *usage.target;
  return {.id = std::string(target.id),
          .group = groupOf(target),
          .title = mossgate::localizedLabel(target.name),
          .description = mossgate::localizedLabel(target.description),
          .loses = mossgate::localizedLabel(target.loses),
          .bytes = usage.bytes,
          .items = usage.entries,
          .ageDays = usage.ageDays,
          .selected = usage.selected,
          .quickClean = usage.quickClean,
          .unreadable = usage.unreadableDirectories};
}

namespace {

const CatalogueTarget* projectsTarget() {
  for (const CatalogueTarget& target : mossgate::companion::catalogue()) {
    if (target.scope == TargetScope::projectDiscovery) return &target;
  }
  return nullptr;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::vector<std::string> unreadableIn(const mossgate::companion::ProjectUsage& project) {
  std::vector<std::string> folders;
  for (const auto& folder : project.buildFolders) {
    folders.insert(folders.end(), folder.unreadableDirectories.begin(), folder.unreadableDirectories.end());
  }
  return folders;
}

}  // namespace

std::vector<ReclaimableRow> rowsOf(const ReclaimableScan& scan, const std::string& home) {
  std::vector<ReclaimableRow> rows;
  for (const TargetUsage& usage : scan.targets) {
    if (!usage.present || usage.target->scope == TargetScope::projectDiscovery) continue;
    rows.push_back(rowOf(usage));
  }
  for (const auto& project : scan.projects) rows.push_back(rowOf(project, home));
  return rows;
}

ReclaimableRow rowOf(const mossgate::companion::ProjectUsage& project, const std::string& home) {
  const CatalogueTarget* projects = projectsTarget();
  return {.id = project.path,
          .group = RowGroup::projects,
          .title = mossgatectl::displayPath(home, project.path),
          .description = projects ? mossgate::localizedLabel(projects->description) : std::string(),
          .loses = projects ? mossgate::localizedLabel(projects->loses) : std::string(),
          .bytes = project.bytes,
          .items = project.entries,
          .ageDays = project.ageDays,
          .selected = project.selected,
          .quickClean = false,
          .unreadable = unreadableIn(project)};
}

bool rowBefore(const ReclaimableRow& a, const ReclaimableRow& b, RowOrder order) {
  if (a.group != b.group) return a.group < b.group;
  if (order == RowOrder::age && a.ageDays != b.ageDays) {
    // Oldest first; a row without an age after every row with one.
    if (!a.ageDays || !b.ageDays) return a.ageDays.has_value();
    return *a.ageDays > *b.ageDays;
  }
  return std::tie(b.bytes, a.title, a.id) < std::tie(a.bytes, b.title, b.id);
}

void sortRows(std::vector<ReclaimableRow>& rows, RowOrder order) {
  std::ranges::stable_sort(rows, [order](const ReclaimableRow& a, const ReclaimableRow& b) { return rowBefore(a, b, order); });
}

bool rowMatches(const ReclaimableRow& row, std::string_view search) {
  if (search.empty()) return true;
  const std::string needle = lowered(search);
  for (const std::string* field : {&row.title, &row.id, &row.description}) {
    if (lowered(*field).find(needle) != std::string::npos) return true;
  }
  return false;
}

std::vector<ReclaimableItem> itemsToClean(const ReclaimableScan& scan, const std::vector<std::string>& chosenIds) {
  const auto chosen = [&chosenIds](std::string_view id) { return std::ranges::find(chosenIds, id) != chosenIds.end(); };
  std::vector<ReclaimableItem> items;
  for (const TargetUsage& usage : scan.targets) {
    if (usage.target->scope == TargetScope::projectDiscovery || !chosen(usage.target->id)) continue;
    items.insert(items.end(), usage.items.begin(), usage.items.end());
  }
  for (const auto& project : scan.projects) {
    if (chosen(project.path)) items.insert(items.end(), project.buildFolders.begin(), project.buildFolders.end());
  }
  return items;
}

size_t itemsScanned(const ReclaimableScan& scan) {
  size_t count = 0;
  for (const TargetUsage& usage : scan.targets) count += usage.items.size();
  return count;
}

}  // namespace mossgateapp
