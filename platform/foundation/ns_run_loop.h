#pragma once

#include <chrono>

namespace foundation {

// Stand-in for NSRunLoop. The work of this system's processes arrives on the
// XPC runtime's own threads, so the main run loop has no sources of its own:
// it only keeps the main thread, and so the process, alive.
class NSRunLoop {
 public:
  [[nodiscard]] static NSRunLoop& mainRunLoop();

  // run: does not return while the process runs.
  void run();
  // runUntilDate:: returns at `limit`.
  void runUntilDate(std::chrono::steady_clock::time_point limit);
};

}  // namespace foundation
