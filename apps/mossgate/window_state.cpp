#include "apps/mossgate/window_state.h"

#include <cstdio>
#include <fstream>
#include <utility>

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

nlohmann::ordered_json optionalJson(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

std::string stateJson(const WindowState& state) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const ReclaimableRow& row : state.rows) {
    rows.push_back({{"id", row.id},
                    {"group", groupId(row.group)},
                    {"bytes", row.bytes},
                    {"items", row.items},
                    {"ageDays", row.ageDays ? nlohmann::ordered_json(*row.ageDays) : nlohmann::ordered_json()},
                    {"selected", row.selected},
                    {"quickClean", row.quickClean},
                    {"unreadable", row.unreadable}});
  }
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  for (const CleanFailure& failure : state.failures) failures.push_back({{"path", failure.path}, {"reason", failure.reason}});
  nlohmann::ordered_json insideLines = nlohmann::ordered_json::array();
  for (const InsideLine& line : state.insideLines) {
    insideLines.push_back({{"name", line.name}, {"bytes", line.bytes}, {"ageDays", optionalJson(line.ageDays)}});
  }
  const nlohmann::ordered_json document = {{"phase", phaseId(state.phase)},
                                           {"renderer", state.renderer},
                                           {"rows", rows},
                                           {"confirming", state.confirming},
                                           {"confirmingLines", state.confirmingLines},
                                           {"confirmingLost", state.confirmingLost},
                                           {"confirmingBytes", state.confirmingBytes},
                                           {"confirmingUnreadable", state.confirmingUnreadable},
                                           {"confirmingRunning", state.confirmingRunning},
                                           {"insideRow", state.insideRow},
                                           {"insideLines", insideLines},
                                           {"insideMoreParts", state.insideMoreParts},
                                           {"summary", state.summary},
                                           {"selectedBytes", state.selectedBytes},
                                           {"hiddenSelected", state.hiddenSelected},
                                           {"diskAvailable", optionalJson(state.diskAvailable)},
                                           {"diskTotal", optionalJson(state.diskTotal)},
                                           {"diskAvailableBefore", optionalJson(state.diskAvailableBefore)},
                                           {"banner", bannerId(state.banner)},
                                           {"bannerText", state.bannerText},
                                           {"freedBytes", state.freedBytes},
                                           {"failures", failures},
                                           {"cleanComplete", state.cleanComplete},
                                           {"historyCleans", state.historyCleans},
                                           {"preferencesOpen", state.preferencesOpen},
                                           {"preferencesQuickClean", state.preferencesQuickClean},
                                           {"focus", state.focus},
                                           {"focusedRow", state.focusedRow},
                                           {"focusMoves", state.focusMoves},
                                           {"scannedItems", state.scannedItems},
                                           {"scannedBytes", state.scannedBytes},
                                           {"scanStartedAt", state.scanStartedAt},
                                           {"firstRowShownAt", state.firstRowShownAt},
                                           {"scanShownAt", state.scanShownAt},
                                           {"longestStallMs", state.longestStallMs},
                                           {"framesWhileScanning", state.framesWhileScanning}};
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

void writeStateText(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text << '\n';
    if (!out) {
      std::fprintf(stderr, "mossgate: cannot write %s\n", partial.c_str());
      return;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) std::fprintf(stderr, "mossgate: cannot write %s\n", path.c_str());
}

}  // namespace

void writeStateFile(const std::string& path, const WindowState& state) { writeStateText(path, stateJson(state)); }

StateFileWriter::StateFileWriter(std::string path)
    : path_(std::move(path)), thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

StateFileWriter::~StateFileWriter() {
  thread_.request_stop();
  thread_.join();
}

void StateFileWriter::write(const WindowState& state) {
  std::string text = stateJson(state);
  {
    const std::lock_guard lock(mutex_);
    waiting_ = std::move(text);
  }
  wake_.notify_one();
}

void StateFileWriter::run(std::stop_token stop) {
  for (;;) {
    std::optional<std::string> text;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return waiting_.has_value(); });
      text = std::exchange(waiting_, std::nullopt);
    }
    if (text) writeStateText(path_, *text);
    if (stop.stop_requested()) {
      const std::lock_guard lock(mutex_);
      if (!waiting_) return;
    }
  }
}

}  // namespace mossgateapp
