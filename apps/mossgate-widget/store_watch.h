#pragma once

// Tells when the companion may have written a new snapshot: a file monitor
// (inotify) on the folder that holds the shared suite's database and its
// write-ahead log. Only writes to those two count (a reader touches the
// shared-memory index too, and reading must not look like a change); a burst
// of events from one write (log, checkpoint) becomes one call.
//
// A second monitor on the folder's parent sees the folder itself come and go
// by any means (created, removed, renamed away or back, moved in), since a
// watch on the folder follows the old folder wherever it is renamed to.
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
  void settleSoon();
  static void onFolderEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);
  static void onParentEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  static gboolean onSettled(gpointer self);

  std::string databasePath_;
  std::string directory_;
  std::function<void()> changed_;
  GFileMonitor* folder_ = nullptr;  // null while the folder is missing
  GFileMonitor* parent_ = nullptr;
  guint settleSource_ = 0;
};

}  // namespace mossgatewidget
