#pragma once

// Takes the window manager's place on a display that has none, and records
// what programs ask of it: the EWMH client messages sent to the root (a
// window's states, its workspace). Windows are mapped and configured as
// asked, so programs run on as they would under a real one.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct WindowManagerRequest {
  unsigned long window = 0;
  std::string message;             // the message's atom name, "_NET_WM_STATE"
  std::vector<std::string> words;  // its five data words: atom names where they name one, else numbers
};

class WindowManagerRequests {
 public:
  explicit WindowManagerRequests(const std::string& display);
  ~WindowManagerRequests();
  WindowManagerRequests(const WindowManagerRequests&) = delete;
  WindowManagerRequests& operator=(const WindowManagerRequests&) = delete;

  // False when the display could not be opened or has a window manager.
  [[nodiscard]] bool listening() const { return listening_; }
  [[nodiscard]] std::vector<WindowManagerRequest> received() const;

 private:
  void serve(void* display);

  bool listening_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<WindowManagerRequest> received_;
  std::thread thread_;
};

}  // namespace testsupport
