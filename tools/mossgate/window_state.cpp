#include "tools/mossgate/window_state.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

namespace mossgateapp {
namespace {

const char* phaseId(Phase phase) {
  switch (phase) {
    case Phase::empty:
      return "empty";
    case Phase::scanning:
      return "scanning";
    case Phase::results:
      return "results";
    case Phase::cleaning:
      return "cleaning";
    case Phase::done:
      return "done";
  }
  // Reached just by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new phase lacks its case.
  return "empty";
}

const char* bannerId(HelperBanner banner) {
  switch (banner) {
    case HelperBanner::none:
      return "none";
    case HelperBanner::busy:
      return "busy";
    case HelperBanner::missing:
      return "missing";
    case HelperBanner::refused:
      return "refused";
  }
  return "none";
}

}  // namespace

std::string stateJson(const WindowState& state) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const ReclaimableRow& row : state.rows) {
    rows.push_back({{"id", row.id},
                    {"group", groupId(row.group)},
                    {"bytes", row.bytes},
                    {"items", row.items},
                    {"ageDays", row.ageDays ? nlohmann::ordered_json(*row.ageDays) : nlohmann::ordered_json()},
                    {"selected", row.selected},
                    {"quickClean", row.quickClean}});
  }
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  for (const CleanFailure& failure : state.failures) failures.push_back({{"path", failure.path}, {"reason", failure.reason}});
  const nlohmann::ordered_json document = {{"phase", phaseId(state.phase)},
                                           {"rows", rows},
                                           {"confirming", state.confirming},
                                           {"banner", bannerId(state.banner)},
                                           {"freedBytes", state.freedBytes},
                                           {"failures", failures},
                                           {"historyCleans", state.historyCleans},
                                           {"scannedItems", state.scannedItems},
                                           {"scannedBytes", state.scannedBytes},
                                           {"scanStartedAt", state.scanStartedAt},
                                           {"firstRowShownAt", state.firstRowShownAt},
                                           {"scanShownAt", state.scanShownAt},
                                           {"longestStallMs", state.longestStallMs},
                                           {"framesWhileScanning", state.framesWhileScanning}};
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void writeStateFile(const std::string& path, const WindowState& state) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << stateJson(state) << '\n';
    if (!out) {
      std::fprintf(stderr, "mossgate: cannot write %s\n", partial.c_str());
      return;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) std::fprintf(stderr, "mossgate: cannot write %s\n", path.c_str());
}

}  // namespace mossgateapp
