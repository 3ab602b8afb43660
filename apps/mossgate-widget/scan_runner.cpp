#include "apps/mossgate-widget/scan_runner.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

namespace mossgatewidget {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

std::string companionProgram() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length > 0) {
    std::string path(executable.data(), static_cast<std::size_t>(length));
    path = path.substr(0, path.rfind('/')) + "/mossgatectl";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "mossgatectl";
}

ScanRunner::ScanRunner(std::function<void(bool)> runningChanged)
    : runningChanged_(std::move(runningChanged)), cancellable_(g_cancellable_new()) {}

// A scan still running is left to finish: it stores a snapshot and exits,
// and nothing here waits for it.
ScanRunner::~ScanRunner() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (process_ != nullptr) g_object_unref(process_);
}

bool ScanRunner::start() {
  if (process_ != nullptr) return true;
  const std::string program = companionProgram();
  GError* raw = nullptr;
  // Its report goes nowhere: the card shows the outcome. Errors stay on
  // this program's stderr, where a session's log keeps them.
  process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &raw, program.c_str(), "scan", nullptr);
  if (process_ == nullptr) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    std::fprintf(stderr, "mossgate-widget: cannot start %s scan: %s\n", program.c_str(), error->message);
    return false;
  }
  g_subprocess_wait_check_async(process_, cancellable_, onFinished, this);
  runningChanged_(true);
  return true;
}

void ScanRunner::onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  const gboolean succeeded = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  // Cancelled: the runner is gone (`data` with it).
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<ScanRunner*>(data);
  if (!succeeded) std::fprintf(stderr, "mossgate-widget: the scan failed: %s\n", error->message);
  g_object_unref(self->process_);
  self->process_ = nullptr;
  self->runningChanged_(false);
}

}  // namespace mossgatewidget
