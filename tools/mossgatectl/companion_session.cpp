#include "tools/mossgatectl/companion_session.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "companion/clean_history.h"
#include "companion/widget_snapshot_writer.h"
#include "platform/foundation/ns_string_path.h"
#include "widget/format/figure_format.h"

namespace mossgatectl {

mossgate::Result<bool> jsonFlagOnly(const Arguments& arguments, const char* usage) {
  if (arguments.empty()) return false;
  if (arguments.size() == 1 && arguments[0] == "--json") return true;
  std::fputs(usage, stderr);
  return failed(mossgate::Problem::Kind::usage, usage);
}

using mossgate::Problem;

mossgate::Result<std::string> userHome() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return Problem{"HOME is not set to an absolute path"};
  std::string standardized = foundation::stringByStandardizingPath(home);
  if (standardized == "/") return Problem{"HOME is /, which holds no user's files"};
  return standardized;
}

mossgate::Result<mossgate::companion::CompanionSettings> companionSettings(const std::string& home) {
  return mossgate::companion::loadSettings(mossgate::companion::defaultSettingsPath(), home);
}

mossgate::companion::ScanRequest scanRequestFor(const std::string& home,
                                                const mossgate::companion::CompanionSettings& settings,
                                                std::function<bool(const mossgate::companion::CatalogueTarget&)> include) {
  return {.home = home,
          .caller = currentCaller(),
          .settings = settings,
          .include = std::move(include),
          .now = static_cast<std::int64_t>(std::time(nullptr)),
          .progress = nullptr,
          .targetMeasured = {},
          .projectMeasured = {}};
}

std::string tableBytes(std::int64_t bytes) { return bytes == 0 ? "0 B" : mossgate::byteCountText(bytes); }

std::string displayPath(const std::string& home, const std::string& path) {
  // The character after the prefix must be "/": with home "/home/ann", "/home/ann/x" becomes
  // "~/x", but "/home/ann2/x" stays whole. The size test comes first, so the home itself is left
  // as it is.
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') return "~" + path.substr(home.size());
  return path;
}

std::string buildFolderNames(const mossgate::companion::ProjectUsage& project) {
  std::string names;
  for (const auto& folder : project.buildFolders) {
    if (!names.empty()) names += ", ";
    // Skips the project path and its slash: for "/p/app" that is 7 characters, leaving "dist" from
    // "/p/app/dist". The min keeps substr from throwing when a folder's path is shorter than that,
    // and gives an empty name instead.
    names += folder.path.substr(std::min(folder.path.size(), project.path.size() + 1));
  }
  return names;
}

std::string counted(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

mossgate::Caller currentCaller() { return {.uid = ::getuid(), .gid = ::getgid(), .supplementaryGroups = {}}; }

mossgate::Status storeSnapshotFor(const mossgate::companion::ReclaimableScan& scan) {
  const auto historyFile = mossgate::companion::defaultHistoryPath();
  std::vector<mossgate::companion::CleanRecord> cleans;
  if (historyFile) {
    auto read = mossgate::companion::readHistory(*historyFile);
    // A history that cannot be read must not turn into "nothing ever freed".
    if (!read.ok()) return Problem{"snapshot not stored: " + read.problem()};
    cleans = std::move(read.value());
  }
  const auto snapshot =
      mossgate::companion::makeWidgetSnapshot(scan.selectedBytes(), scan.quickCleanBytes(), std::time(nullptr), cleans);
  return mossgate::companion::storeWidgetSnapshot(snapshot);
}

Link linkFor(std::string_view url) {
  if (url.ends_with('/')) url.remove_suffix(1);
  if (url == "mossgate://open") return Link::open;
  if (url == "mossgate://quickclean") return Link::quickClean;
  return Link::unknown;
}

namespace {

std::vector<std::string> failureLines(const mossgate::companion::CleanResult& result) {
  std::vector<std::string> lines;
  for (const auto& failure : result.failures) lines.push_back(failure.reason);
  for (const auto& failure : result.unreached) lines.push_back(failure.path + " was not removed: " + failure.reason);
  lines.insert(lines.end(), result.helper.messageLines.begin(), result.helper.messageLines.end());
  return lines;
}

}  // namespace

mossgate::Status recordInHistory(const mossgate::companion::CleanPlan& plan,
                                 const mossgate::companion::CleanResult& result) {
  const auto historyFile = mossgate::companion::defaultHistoryPath();
  if (!historyFile) return Problem{"neither XDG_DATA_HOME nor HOME is set"};
  auto history = mossgate::companion::CleanHistory::open(*historyFile);
  if (!history.ok()) return history.failure();
  std::vector<std::string> paths;
  for (const auto& item : plan.items) paths.push_back(item.path);
  return history.value().record({.time = static_cast<double>(std::time(nullptr)),
                                 .freedBytes = result.freedBytes,
                                 .paths = paths,
                                 .failures = failureLines(result)});
}

}  // namespace mossgatectl
