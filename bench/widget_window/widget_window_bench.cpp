// mossgate-widget on an X server (Xvfb, started here), in a private root:
//   - start-up: from starting the program to its window mapped, and to the
//     entry's pixels on screen, beside the baseline `mossgate-widget-host
//     render` of the same entry;
//   - reload: from the companion's snapshot write returning to the window's
//     new pixels on screen, over 50 writes (median and p95), beside the
//     baseline of the same write alone;
//   - idle: CPU time the program uses over 60 quiet seconds (target 0), and
//     its peak resident memory (target at most 40 MB).
// The screen is read with XGetImage about every half millisecond.
//
// usage: widget_window_bench [--writes N] [--idle-seconds N]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib names a type of its own by the macro Status, which would rewrite
// ours; nothing below uses Xlib's.
#undef Status
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ns_user_defaults.h"
#include "tools/sandbox/private_root.h"
#include "widget/store/snapshot_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Home, configuration, cache, runtime directory and rendered images are kept under this one fixed
// path, so removing it at the end of main clears the run's files in one step.
const fs::path kRoot = "/tmp/widget-window-bench";

// The clock is monotonic, so a change of the system time during a run cannot distort an interval.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns in the parent as soon as the child is forked, so a caller that times a start-up includes
// the exec and the program's loading. The child inherits the environment, which is why main sets
// its variables before the first call.
pid_t start(const std::vector<std::string>& argv, int displayFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The descriptor itself closes on exec, but copies made by dup2 do not carry that flag, so the
  // program keeps just the redirected stdout and stderr.
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  (void)dup2(quiet, STDOUT_FILENO);
  (void)dup2(quiet, STDERR_FILENO);
  // Puts the pipe's write end at the number passed to Xvfb as `-displayfd 3`; the two must agree.
  // If the pipe's read end was number 3, the child's copy of it is closed by this.
  if (displayFd >= 0) (void)dup2(displayFd, 3);
  // The pointers borrow the strings in argv, which stay alive until exec replaces the process
  // image. execvp needs the null entry to find the end of the list.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when exec failed. _exit skips the exit handlers and stdio buffers copied from the
  // parent, which would otherwise run or be written twice; 127 is the shell's code for a command
  // that could not be run.
  _exit(127);
}

// Blocks until the child ends and reaps it. An ordinary exit gives its code, for example 127 from
// a failed exec in start; death by a signal gives -1.
int waitFor(pid_t pid) {
  int status = 0;
  (void)waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks for an orderly exit and then waits for it, so the process is gone, and not left as a
// zombie, when this returns.
void stop(pid_t pid) {
  (void)kill(pid, SIGTERM);
  (void)waitFor(pid);
}

// Only selectedBytes varies between calls; the other figures are constant. The suite is opened
// anew each time, so the write-only baseline includes that cost. The location follows the
// environment, so main points XDG_CONFIG_HOME into the private root before the first call.
bool writeSnapshot(std::int64_t selectedBytes) {
  // For 12'400'000'000 the text begins {"selectedBytes":12400000000,"quickCleanBytes":0 and so on.
  const std::string json = "{\"selectedBytes\":" + std::to_string(selectedBytes) +
                           ",\"quickCleanBytes\":0,\"lastScan\":787000000,\"allTimeFreedBytes\":312000000000,"
                           "\"days\":[{\"date\":787000000,\"bytes\":4000000000}]}";
  auto defaults = foundation::NSUserDefaults::initWithSuiteName(mossgate::snapshotSuiteName());
  return defaults && defaults->setObject(foundation::Data(json.begin(), json.end()), mossgate::kSnapshotKey);
}

// The window whose WM_CLASS names mossgate-widget, once it is viewable.
Window findWidget(Display* display) {
  // Only direct children of the root are searched. That suffices because no window manager, which
  // could put the window inside a frame, is started on this server.
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetClassHint(display, children[i], &hint) != 0) {
      // A window can exist before it is mapped, so the class alone is not enough: reading the
      // contents of an unmapped window is an X error. The width test passes over one-pixel
      // windows.
      if (hint.res_name != nullptr && std::strcmp(hint.res_name, "mossgate-widget") == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
          attributes.width > 1) {
        found = children[i];
      }
      // Xlib allocated both strings, and they belong to the caller whether or not the window
      // matched.
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  XFree(children);
  return found;
}

// Copies the window row by row from the top left, so two captures of the same size can be compared
// with ==. An empty result means the window or its image could not be read. Call it only with a
// window from findWidget, since XGetImage needs a viewable one.
std::vector<unsigned long> pixels(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<unsigned long> result;
  result.reserve(static_cast<std::size_t>(attributes.width * attributes.height));
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) result.push_back(XGetPixel(image, x, y));
  }
  // Releases the pixel data along with the image structure; the values returned are a copy.
  XDestroyImage(image);
  return result;
}

// A window that has drawn: more than one colour on it.
bool hasContent(const std::vector<unsigned long>& image) {
  // An empty capture counts as not drawn, and so does a plain background, so the waiting loops in
  // main go on polling through both.
  return !image.empty() && std::any_of(image.begin(), image.end(), [&](unsigned long p) { return p != image[0]; });
}

// Nearest rank on a sorted copy; values must not be empty. For 50 samples, 0.95 gives 0.95 * 49 +
// 0.5 = 47.05, so index 47, the 48th smallest. For five samples, 0.5 gives index 2, the middle
// one.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// User plus system CPU seconds of a process so far.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The program's name stands in parentheses and may itself hold spaces or a closing parenthesis,
  // so splitting starts two characters after the last one.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  // The first field left is the third of the stat line, hence the start at 3; 14 is user time and
  // 15 system time, in clock ticks.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stol(field);
    if (index == 15) {
      system = std::stol(field);
      break;
    }
  }
  // With 100 ticks a second, 3 user and 2 system ticks give 0.05 s, and one tick, 0.01 s, is the
  // finest step this can show.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double peakResidentMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The kernel gives the figure in kB: stod skips the padding and stops at the unit, so 36864 kB
    // becomes 36.0.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int writes = 50;
  int idleSeconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--writes") == 0) writes = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idleSeconds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "widget_window_bench: cannot enter a private root (run as root): %s\n", entered.problem().c_str());
    return 1;
  }
  fs::create_directories(kRoot / "home/.config");
  fs::create_directories(kRoot / "run");
  fs::permissions(kRoot / "run", fs::perms::owner_all);
  setenv("HOME", (kRoot / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (kRoot / "home/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (kRoot / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (kRoot / "run").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("LANG", "C.UTF-8", 1);

  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t xserver = start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, fds[1]);
  close(fds[1]);
  std::string number;
  for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "widget_window_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;

  if (!writeSnapshot(12'400'000'000)) {
    std::fprintf(stderr, "widget_window_bench: cannot store a snapshot\n");
    return 1;
  }
  // Fonts are scanned once into the private cache before anything is timed.
  (void)waitFor(start({MOSSGATE_WIDGET_HOST_PATH, "render", "--family", "medium", "--scale", "1", "--out",
                       (kRoot / "warm.png").string()}));

  constexpr int kStarts = 5;
  std::vector<double> hostRuns, windowMaps, windowStarts;
  for (int round = 0; round < kStarts; ++round) {
    auto begin = Clock::now();
    (void)waitFor(start({MOSSGATE_WIDGET_HOST_PATH, "render", "--family", "medium", "--scale", "1", "--out",
                         (kRoot / "host.png").string()}));
    hostRuns.push_back(millisecondsSince(begin));
    begin = Clock::now();
    const pid_t widget = start({MOSSGATE_WIDGET_PATH, "--family", "medium"});
    Window window = 0;
    while ((window = findWidget(display)) == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    windowMaps.push_back(millisecondsSince(begin));
    while (!hasContent(pixels(display, window))) std::this_thread::sleep_for(std::chrono::microseconds(500));
    windowStarts.push_back(millisecondsSince(begin));
    stop(widget);
  }

  const pid_t widget = start({MOSSGATE_WIDGET_PATH, "--family", "medium"});
  Window window = 0;
  while ((window = findWidget(display)) == 0 || !hasContent(pixels(display, window))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<double> writeOnly, toPixels;
  for (int i = 0; i < writes; ++i) {
    const std::vector<unsigned long> before = pixels(display, window);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no write lands in the last one's settling
    auto begin = Clock::now();
    (void)writeSnapshot(1'000'000'000 + (i + 1) * 111'000'000);
    writeOnly.push_back(millisecondsSince(begin));
    begin = Clock::now();
    while (pixels(display, window) == before) std::this_thread::sleep_for(std::chrono::microseconds(500));
    toPixels.push_back(millisecondsSince(begin));
  }

  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpuBefore = cpuSeconds(widget);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleCpu = cpuSeconds(widget) - cpuBefore;
  const double peak = peakResidentMegabytes(widget);
  stop(widget);
  XCloseDisplay(display);
  stop(xserver);

  std::printf("mossgate-widget on Xvfb (medium family, scale 1)\n\n");
  std::printf("start-up, median of %d (milliseconds)\n", kStarts);
  std::printf("  %-58s %8.1f\n", "baseline: mossgate-widget-host render (process start to exit)",
              percentile(hostRuns, 0.5));
  std::printf("  %-58s %8.1f\n", "mossgate-widget: process start to its window mapped", percentile(windowMaps, 0.5));
  std::printf("  %-58s %8.1f\n", "mossgate-widget: process start to the entry on screen", percentile(windowStarts, 0.5));
  std::printf("\nsnapshot write to new pixels on screen, %d writes (milliseconds)\n", writes);
  std::printf("  %-58s %8s %8s\n", "", "median", "p95");
  std::printf("  %-58s %8.2f %8.2f\n", "baseline: the snapshot write alone", percentile(writeOnly, 0.5),
              percentile(writeOnly, 0.95));
  std::printf("  %-58s %8.2f %8.2f\n", "write returned to new pixels", percentile(toPixels, 0.5),
              percentile(toPixels, 0.95));
  std::printf("\nidle\n");
  std::printf("  %-58s %8.2f s  (target 0)\n", ("CPU over " + std::to_string(idleSeconds) + " idle seconds").c_str(),
              idleCpu);
  std::printf("  %-58s %8.1f MB (target at most 40)\n", "peak resident memory (VmHWM)", peak);
  fs::remove_all(kRoot);
  return 0;
}
