#pragma once

// "Scan now": runs the companion's scan (`mossgatectl scan`), which measures
// the user's caches and stores a fresh snapshot; the store's watch then
// redraws the card. One scan at a time; the program is found beside this
// one (the build tree and the package both put them in one folder), else on
// PATH.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace mossgatewidget {

class ScanRunner {
 public:
  // `runningChanged` runs on the main loop as a scan starts and ends.
  explicit ScanRunner(std::function<void(bool running)> runningChanged);
  ~ScanRunner();
  ScanRunner(const ScanRunner&) = delete;
  ScanRunner& operator=(const ScanRunner&) = delete;

  // Starts a scan unless one is running; false (and a message on stderr)
  // when it could not be started.
  bool start();
  [[nodiscard]] bool running() const { return process_ != nullptr; }

 private:
  static void onFinished(GObject* source, GAsyncResult* result, gpointer self);

  std::function<void(bool)> runningChanged_;
  GSubprocess* process_ = nullptr;
  GCancellable* cancellable_ = nullptr;
};

// mossgatectl beside the running program, or the bare name for PATH.
[[nodiscard]] std::string companionProgram();

}  // namespace mossgatewidget
