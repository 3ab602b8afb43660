#pragma once

// What the window shows, as one value: the phase, the rows as listed, the
// open confirmation, the banner and the last clean's result. The window
// writes it as JSON to the --dump-state file after every change, so a test
// or a script reads what a user sees without reading pixels.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/mossgate/inside_view.h"
#include "apps/mossgate/reclaimable_rows.h"
#include "companion/clean_failure.h"

namespace mossgateapp {

using mossgate::companion::CleanFailure;

enum class Phase { empty, scanning, results, cleaning, done };

enum class HelperBanner {
  none,
  busy,     // another clean holds the helper: try again
  missing,  // not installed or not running: how to start it
  refused,  // it does not serve this program
};

struct WindowState {
  Phase phase = Phase::empty;
  std::string renderer;                  // GSK's renderer of the window: "GskCairoRenderer", "GskGLRenderer", ...
  std::vector<ReclaimableRow> rows;      // as listed: grouped, sorted, filtered
  std::vector<std::string> confirming;   // the ids the open confirmation lists; empty without one
  std::vector<std::string> confirmingLines;  // its lines, as shown: what cannot come back first
  size_t confirmingLost = 0;             // how many of them cannot come back
  std::int64_t confirmingBytes = 0;      // what it says will be removed
  std::vector<std::string> confirmingUnreadable;  // folders it removes unseen, as shown
  std::vector<std::string> confirmingRunning;     // programs running whose caches it would clean
  std::string summary;                   // the footer: the whole selection's size
  std::int64_t selectedBytes = 0;        // every selected row's, shown or hidden by the search
  size_t hiddenSelected = 0;             // selected rows the search hides
  // The home's file system: after the last scan or clean, and before that clean.
  std::optional<std::int64_t> diskAvailable;
  std::optional<std::int64_t> diskTotal;
  std::optional<std::int64_t> diskAvailableBefore;
  HelperBanner banner = HelperBanner::none;
  std::string bannerText;  // what the banner says while shown: the helper's state or a problem
  std::int64_t freedBytes = 0;           // the last clean's
  std::vector<CleanFailure> failures;    // the last clean's, by path
  bool cleanComplete = false;            // the last clean removed everything it was to remove
  int historyCleans = -1;                // cleans the history window lists; -1 while it is closed
  // The row looked inside, while its dialog is open, and what it shows.
  std::string insideRow;
  std::vector<InsideLine> insideLines;
  size_t insideMoreParts = 0;
  bool preferencesOpen = false;
  std::vector<std::string> preferencesQuickClean;  // the targets its quick-clean switches are for
  std::string focus;       // the focused widget's type: "GtkSwitch", "GtkListItemWidget", ...
  std::string focusedRow;  // the row it is in, or ""
  int focusMoves = 0;      // how often the focus went elsewhere
  std::int64_t scannedItems = 0;         // the progress counters, sampled
  std::int64_t scannedBytes = 0;
  // How the window kept up with the last scan (CLOCK_MONOTONIC microseconds,
  // as g_get_monotonic_time gives them, so another process can compare).
  std::int64_t scanStartedAt = 0;
  std::int64_t firstRowShownAt = 0;
  std::int64_t scanShownAt = 0;          // the final rows in place
  double longestStallMs = 0;             // the longest the main loop did not run while scanning
  std::int64_t framesWhileScanning = 0;  // frame clock ticks from the scan's start to its rows
};

[[nodiscard]] std::string stateJson(const WindowState& state);

// Written beside the file and renamed over it, so a reader never sees half of it.
void writeStateFile(const std::string& path, const WindowState& state);

// Writes the state file on a thread of its own. Replacing a file by rename
// can wait for the disk (ext4 writes the new file's data out first), and did
// for up to 120 ms on a busy machine: the window's thread must not wait, or
// the measure of its stalls measures the disk. The newest state wins, and
// what is still waiting is written before the writer ends.
class StateFileWriter {
 public:
  explicit StateFileWriter(std::string path);
  ~StateFileWriter();
  StateFileWriter(const StateFileWriter&) = delete;
  StateFileWriter& operator=(const StateFileWriter&) = delete;

  void write(const WindowState& state);  // serialised here, written there

 private:
  void run(std::stop_token stop);

  std::string path_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<std::string> waiting_;  // guarded by mutex_
  std::jthread thread_;  // last: it starts once the rest is there
};

}  // namespace mossgateapp
