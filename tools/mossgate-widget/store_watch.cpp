#include "tools/mossgate-widget/store_watch.h"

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

}  // namespace

StoreWatch::StoreWatch(std::string databasePath, std::function<void()> changed)
    : databasePath_(std::move(databasePath)), directory_(dirname(databasePath_)), changed_(std::move(changed)) {
  watch();
}

StoreWatch::~StoreWatch() {
  stop();
  if (settleSource_ != 0) g_source_remove(settleSource_);
}

void StoreWatch::stop() {
  if (monitor_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(monitor_, this);
  g_file_monitor_cancel(monitor_);
  g_object_unref(monitor_);
  monitor_ = nullptr;
}

// Watches the database's folder, or while it is missing its parent, so the
// folder's creation is seen without GLib's periodic look for missing paths.
void StoreWatch::watch() {
  stop();
  watchingParent_ = !g_file_test(directory_.c_str(), G_FILE_TEST_IS_DIR);
  const std::string watched = watchingParent_ ? dirname(directory_) : directory_;
  GFile* folder = g_file_new_for_path(watched.c_str());
  monitor_ = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(folder);
  if (monitor_ == nullptr) return;
  g_file_monitor_set_rate_limit(monitor_, 0);
  g_signal_connect(monitor_, "changed", G_CALLBACK(onEvent), this);
}

void StoreWatch::onEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<StoreWatch*>(data);
  std::unique_ptr<char, GFree> path(g_file_get_path(file));
  if (!path) return;
  const std::string changed = path.get();
  if (self->watchingParent_) {
    if (changed != self->directory_) return;
  } else if (!isWrite(event) || (changed != self->databasePath_ && changed != self->databasePath_ + "-wal" &&
                                  changed != self->databasePath_ + "-journal")) {
    // Every read, this program's own included, touches the shared-memory
    // index and the log's times; reacting to those would read again for ever.
    return;
  }
  if (self->settleSource_ == 0) self->settleSource_ = g_timeout_add(kSettleMilliseconds, onSettled, self);
}

gboolean StoreWatch::onSettled(gpointer data) {
  auto* self = static_cast<StoreWatch*>(data);
  self->settleSource_ = 0;
  // The folder may have appeared, or gone with everything in it.
  const bool folderExists = g_file_test(self->directory_.c_str(), G_FILE_TEST_IS_DIR);
  if (folderExists == self->watchingParent_) self->watch();
  self->changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace mossgatewidget
