#include "apps/mossgate-widget/store_watch.h"

#include <memory>

namespace mossgatewidget {
namespace {

// Events of one write arrive within a few milliseconds of each other.
constexpr guint kSettleMilliseconds = 20;

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

std::string dirname(const std::string& path) {
  std::unique_ptr<char, GFree> directory(g_path_get_dirname(path.c_str()));
  return directory.get();
}

std::string pathOf(GFile* file) {
  if (file == nullptr) return {};
  std::unique_ptr<char, GFree> path(g_file_get_path(file));
  return path ? path.get() : std::string();
}

// What a writer does to the database or its log: contents, creation,
// removal, renaming. Attribute changes come from readers as well.
bool isWrite(GFileMonitorEvent event) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT: return true;
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED: return false;
  }
  return false;
}

void release(GFileMonitor*& monitor, gpointer owner) {
  if (monitor == nullptr) return;
  g_signal_handlers_disconnect_by_data(monitor, owner);
  g_file_monitor_cancel(monitor);
  g_object_unref(monitor);
  monitor = nullptr;
}

GFileMonitor* monitorFolder(const std::string& path, GCallback onEvent, gpointer owner) {
  GFile* folder = g_file_new_for_path(path.c_str());
  GFileMonitor* monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(folder);
  if (monitor == nullptr) return nullptr;
  g_file_monitor_set_rate_limit(monitor, 0);
  g_signal_connect(monitor, "changed", onEvent, owner);
  return monitor;
}

}  // namespace

StoreWatch::StoreWatch(std::string databasePath, std::function<void()> changed)
    : databasePath_(std::move(databasePath)), directory_(dirname(databasePath_)), changed_(std::move(changed)) {
  parent_ = monitorFolder(dirname(directory_), G_CALLBACK(onParentEvent), this);
  watch();
}

StoreWatch::~StoreWatch() {
  release(folder_, this);
  release(parent_, this);
  if (settleSource_ != 0) g_source_remove(settleSource_);
}

// Watches the folder that is at the database's folder's path now: after a
// rename the old watch would follow the old folder away.
void StoreWatch::watch() {
  release(folder_, this);
  if (g_file_test(directory_.c_str(), G_FILE_TEST_IS_DIR)) {
    folder_ = monitorFolder(directory_, G_CALLBACK(onFolderEvent), this);
  }
}

void StoreWatch::settleSoon() {
  if (settleSource_ == 0) settleSource_ = g_timeout_add(kSettleMilliseconds, onSettled, this);
}

void StoreWatch::onFolderEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<StoreWatch*>(data);
  const std::string changed = pathOf(file);
  // Every read, this program's own included, touches the shared-memory
  // index and the log's times; reacting to those would read again for ever.
  if (!isWrite(event) || (changed != self->databasePath_ && changed != self->databasePath_ + "-wal" &&
                          changed != self->databasePath_ + "-journal")) {
    return;
  }
  self->settleSoon();
}

// The folder's own name in its parent, on either side of a rename.
void StoreWatch::onParentEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<StoreWatch*>(data);
  if (!isWrite(event)) return;
  if (pathOf(file) != self->directory_ && pathOf(other) != self->directory_) return;
  self->settleSoon();
}

gboolean StoreWatch::onSettled(gpointer data) {
  auto* self = static_cast<StoreWatch*>(data);
  self->settleSource_ = 0;
  // The folder may have appeared, gone, or been replaced by another; the
  // watch moves to whatever is at its path now.
  self->watch();
  self->changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace mossgatewidget
