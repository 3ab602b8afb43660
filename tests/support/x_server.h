#pragma once

// A display of the test's own for desktop programs: an X server (Xvfb) on a
// display number it picks itself, managed by a window manager that honours
// EWMH (openbox), as a desktop user's would be. Tests that use one take the
// ctest resource lock `x-server`: X's abstract sockets are shared by every
// mount namespace, so two servers started at once could take one number.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xffRRGGBB, rows top to bottom
};

class XServer {
 public:
  struct Options {
    std::string screen = "1024x768x24";
    // openbox; without it a test may take the window manager's place itself.
    bool windowManager = true;
    // The root window's colour (as xsetroot takes it), or the server's own.
    std::optional<std::string> rootColour = std::nullopt;
  };

  // Returns once the server, and the window manager when there is one,
  // answer; problem() says why when they do not.
  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::string& problem() const { return problem_; }

  // What the screen shows in a rectangle: the root window's image as the
  // server composes it. (xwd's image of the root reads each window within
  // its bounding box, and paints a shaped window's cut-away parts black.)
  [[nodiscard]] std::optional<ScreenImage> screenArea(int x, int y, int width, int height) const;

 private:
  std::filesystem::path home_;  // the window manager's own files
  std::optional<Started> server_;
  std::optional<Started> windowManager_;
  std::string display_;
  std::string problem_;
};

}  // namespace testsupport
