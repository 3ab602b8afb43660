#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// A slow machine only waits longer.
constexpr auto kPatience = std::chrono::seconds(60);

// Its output is of no interest to a test and must not fill a pipe nobody
// reads; it dies with the test, even a test killed for taking too long.
std::vector<std::string> quietly(const std::string& command) {
  return {"/bin/sh", "-c", "exec /usr/bin/setpriv --pdeathsig KILL " + command + " >/dev/null 2>&1"};
}

void end(std::optional<Started>& process) {
  if (process && process->pid() > 0) (void)::kill(process->pid(), SIGTERM);
  process.reset();
}

}  // namespace

XServer::XServer(const Options& options) {
  char folder[] = "/tmp/x-server.XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    problem_ = "no folder for the window manager";
    return;
  }
  home_ = folder;
  // Xvfb writes the display's number and a newline to the descriptor it is
  // given once it accepts clients. Only the pipe's write end is inherited.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0 || ::fcntl(ends[1], F_SETFD, 0) != 0) {
    problem_ = "no pipe for Xvfb";
    return;
  }
  // -noreset: a server left by its last client starts over, and a client
  // that connects meanwhile (openbox, while the test polls for it) fails.
  server_.emplace(quietly("Xvfb -displayfd " + std::to_string(ends[1]) + " -noreset -ac -nolisten tcp -screen 0 " +
                          options.screen));
  ::close(ends[1]);
  std::string number;
  for (char c; ::read(ends[0], &c, 1) == 1 && c != '\n';) number += c;
  ::close(ends[0]);
  if (number.empty()) {
    problem_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number;
  const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "DISPLAY=" + display_, "HOME=" + home_.string(),
                                             "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                             "XDG_CACHE_HOME=" + (home_ / "cache").string()};
  if (options.windowManager) {
    windowManager_.emplace(quietly("openbox --sm-disable"), ChildOptions{.environment = environment});
    bool managed = false;
    for (const auto end = std::chrono::steady_clock::now() + kPatience;
         !managed && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      managed = run({"/usr/bin/wmctrl", "-m"}, {.environment = environment}).exitStatus == 0;
    }
    if (!managed) {
      problem_ = "openbox did not start on " + display_;
      return;
    }
  }
  if (options.rootColour &&
      run({"/usr/bin/xsetroot", "-solid", *options.rootColour}, {.environment = environment}).exitStatus != 0) {
    problem_ = "xsetroot failed on " + display_;
  }
}

XServer::~XServer() {
  end(windowManager_);
  end(server_);
  if (!home_.empty()) {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
}

std::optional<ScreenImage> XServer::screenArea(int x, int y, int width, int height) const {
  if (display_.empty() || width <= 0 || height <= 0) return std::nullopt;
  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(display_.c_str()), XCloseDisplay);
  if (!connection) return std::nullopt;
  const auto destroy = [](XImage* image) { XDestroyImage(image); };
  const std::unique_ptr<XImage, decltype(destroy)> shot(
      XGetImage(connection.get(), DefaultRootWindow(connection.get()), x, y, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap),
      destroy);
  if (!shot) return std::nullopt;
  ScreenImage image{width, height, {}};
  image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      image.pixels.push_back(0xff000000u | (static_cast<std::uint32_t>(XGetPixel(shot.get(), column, row)) & 0xffffffu));
    }
  }
  return image;
}

}  // namespace testsupport
