#pragma once

// Tells when the companion may have written a new snapshot: a file monitor
// (inotify) on the folder that holds the shared suite's database and its
// write-ahead log. Only writes to those two count (a reader touches the
// shared-memory index too, and reading must not look like a change); a burst
// of events from one write (log, checkpoint) becomes one call.
// Nothing runs between changes.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace mossgatewidget {

class StoreWatch {
 public:
  // `databasePath` is the suite's database (it need not exist yet);
  // `changed` runs on the main loop.
  StoreWatch(std::string databasePath, std::function<void()> changed);
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

 private:
  void watch();
  void stop();
  static void onEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);
  static gboolean onSettled(gpointer self);

  std::string databasePath_;
  std::string directory_;
  std::function<void()> changed_;
  GFileMonitor* monitor_ = nullptr;
  bool watchingParent_ = false;  // the folder does not exist yet
  guint settleSource_ = 0;
};

}  // namespace mossgatewidget
