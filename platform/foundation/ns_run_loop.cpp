#include "platform/foundation/ns_run_loop.h"

#include <unistd.h>

#include <thread>

namespace foundation {

NSRunLoop& NSRunLoop::mainRunLoop() {
  static NSRunLoop loop;
  return loop;
}

void NSRunLoop::run() {
  for (;;) ::pause();  // woken only by a signal the process handles; it handles none
}

void NSRunLoop::runUntilDate(std::chrono::steady_clock::time_point limit) { std::this_thread::sleep_until(limit); }

}  // namespace foundation
