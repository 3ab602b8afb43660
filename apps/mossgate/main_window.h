#pragma once

// The app's one window: a header bar with Scan, Clean and the menu; the
// rows of what can be cleaned, grouped by kind, as the scan finds them; the
// confirmation, the clean's progress and its result; the helper's banners.
// Scans and cleans run on a worker thread and hand their results back to
// GTK's thread, so the window keeps drawing while they run.

#include <adwaita.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companion/disk_space.h"
#include "apps/mossgate/companion_work.h"
#include "apps/mossgate/window_state.h"

namespace mossgateapp {

class HistoryWindow;
class RowList;

class MainWindow {
 public:
  MainWindow(AdwApplication* application, std::optional<std::string> stateFile);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void present();
  // The window was closed: a new one is needed for what comes next.
  [[nodiscard]] bool closed() const { return closed_; }
  void scan();
  // Scans, then asks to clean what the quick clean holds.
  void quickClean();
  // Asks to clean the selected rows.
  void askToClean();
  void confirmClean();  // the open confirmation's "Clean"
  void confirmCleanSkippingRunning();  // its "Clean Without Their Caches"
  void retry();         // the busy banner's button: the last clean again
  void setSelected(const std::string& id, bool selected);
  // Keeps a row (a target or a project) out of every scan and clean, or lets it back, and scans again.
  void setExcluded(const std::string& id, bool excluded);
  void setOrder(RowOrder order);
  void toggleSearch();
  void setSearch(const std::string& text);  // shows the search bar with `text` in it
  // Shows a row's largest parts, from the last scan.
  void lookInside(const std::string& id);
  void showHistory();
  void showPreferences();
  void showAbout();
  // Closing asks first while a clean runs.
  void close();

 private:
  struct Confirmation {
    AdwMessageDialog* dialog = nullptr;
    std::vector<std::string> ids;
  };

  void build(AdwApplication* application);
  GtkWidget* buildHeaderBar();
  GtkWidget* buildBanner();
  void setPhase(Phase phase);
  void showResults(Phase phase);
  void rowsShown();  // the list changed what it shows
  [[nodiscard]] ReclaimableRow withChoice(ReclaimableRow row) const;  // the user's switch over the scan's default
  [[nodiscard]] std::vector<ReclaimableRow> settledRows() const;     // the finished scan's, with the user's choices
  void updateSummary();
  void showDisk(const std::optional<mossgate::companion::DiskSpace>& disk, std::optional<std::int64_t> availableBefore);
  void keepUnticked();     // writes the unticked rows to companion.conf
  void restoreUnticked();  // reads them back
  void changed();  // writes the state file
  void startProgress();
  void stopProgress();
  void onRowMeasured(ReclaimableRow row);
  void onScanned(ScanOutcome outcome, bool quickCleanNext);
  void startScan(bool quickCleanNext);
  void askToCleanIds(std::vector<std::string> ids, const std::string& heading);
  void startClean(std::vector<std::string> ids);
  void answerConfirmation(const char* response);
  void onCleaned(CleanOutcome outcome);
  void showBanner(HelperBanner banner, const std::string& text);
  void showProblem(const std::string& text);
  // The list is current: after a scan, and after a clean (which scans again).
  [[nodiscard]] bool listReady() const { return state_.phase == Phase::results || state_.phase == Phase::done; }
  [[nodiscard]] bool working() const { return state_.phase == Phase::scanning || state_.phase == Phase::cleaning; }

  static gboolean onProgressTick(gpointer data);
  static gboolean onHelperWatch(gpointer data);
  static gboolean onHeartbeat(gpointer data);
  void startWatchingResponsiveness();
  void stopWatchingResponsiveness();
  static gboolean onCloseRequest(GtkWindow* window, gpointer data);
  static void onSearchChanged(GtkSearchEntry* entry, gpointer data);
  static void onConfirmResponse(AdwMessageDialog* dialog, const char* response, gpointer data);

  std::optional<std::string> stateFile_;
  std::unique_ptr<StateFileWriter> stateWriter_;
  WindowState state_;
  std::optional<CompanionContext> context_;
  std::optional<mossgate::companion::ReclaimableScan> scan_;
  std::map<std::string, bool> chosen_;  // the user's own switches, over the scan's defaults
  std::string search_;
  std::vector<std::string> lastCleanIds_;
  std::optional<Confirmation> confirmation_;
  bool closeWhenDone_ = false;
  bool rescanWhenDone_ = false;  // the exclusions changed while a scan or clean ran
  bool closed_ = false;

  std::shared_ptr<mossgate::companion::ScanProgress> progress_;
  std::jthread worker_;

  AdwApplicationWindow* window_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* scanButton_ = nullptr;
  GtkWidget* cleanButton_ = nullptr;
  GtkWidget* banner_ = nullptr;
  GtkWidget* bannerText_ = nullptr;
  GtkWidget* bannerRetry_ = nullptr;
  GtkWidget* searchBar_ = nullptr;
  GtkWidget* searchButton_ = nullptr;
  GtkWidget* searchEntry_ = nullptr;
  GtkWidget* progressBar_ = nullptr;
  GtkWidget* spinner_ = nullptr;  // the cleaning page's
  GtkWidget* stack_ = nullptr;
  std::unique_ptr<RowList> list_;
  GtkWidget* nothing_ = nullptr;  // in the list's place when it is empty
  GtkWidget* summary_ = nullptr;
  GtkWidget* disk_ = nullptr;  // the home's free and total space
  GtkWidget* donePage_ = nullptr;
  GtkWidget* failures_ = nullptr;
  guint progressSource_ = 0;
  guint heartbeatSource_ = 0;
  guint helperWatchSource_ = 0;  // while the banner says the helper is missing
  guint frameCounter_ = 0;
  std::int64_t lastHeartbeat_ = 0;
  std::unique_ptr<HistoryWindow> history_;
  GtkWindow* preferences_ = nullptr;  // while open
  gulong preferencesClosed_ = 0;
  GtkWidget* inside_ = nullptr;  // a row looked inside, while open
  gulong insideClosed_ = 0;
};

}  // namespace mossgateapp
