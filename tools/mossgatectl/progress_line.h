#pragma once

// A live "scanning…" line on standard error while a scan runs, only when
// standard error is a terminal. It samples the scan's counters on its own
// thread, so the workers never wait on the terminal.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "companion/disk_usage.h"

namespace mossgatectl {

class ProgressLine {
 public:
  explicit ProgressLine(const mossgate::companion::ScanProgress& progress);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void draw() const;

  const mossgate::companion::ScanProgress& progress_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread printer_;
};

}  // namespace mossgatectl
