// mossgate-widget on a real X server (Xvfb, started here) under a window
// manager that honours EWMH (openbox), in a private root with its own
// configuration, data and runtime folders and no session bus (so the
// widget keeps to one instance by its lock file): the window's size and
// pixels against `mossgate-widget-host render`, its desktop states and place,
// clicks through GIO's default handler to a recording handler, live reloads
// when the snapshot changes, its menu, dark mode and the German labels.

#include <cairo.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"
#include "tests/support/window_manager_requests.h"
#include "tests/support/x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits for a condition with a generous limit; a slow machine only waits
// longer, it never fails a check on speed.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

template <class Condition>
bool eventually(Condition condition) {
  for (const auto end = Clock::now() + kPatience; Clock::now() < end; std::this_thread::sleep_for(kPollInterval)) {
    if (condition()) return true;
  }
  return condition();
}

// A process this test started; ended with SIGTERM at the end of the scope.
class Running {
 public:
  // Its output goes to `log` (kept for a failure's message), or nowhere.
  Running(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const fs::path& log = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    // The child dies with the test, even when the test itself is killed, and
    // writes nothing into the test's output.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int quiet = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    (void)dup2(quiet, STDOUT_FILENO);
    (void)dup2(quiet, STDERR_FILENO);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  ~Running() {
    if (pid_ <= 0) return;
    (void)kill(pid_, SIGTERM);
    int status = 0;
    (void)waitpid(pid_, &status, 0);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB, or xRGB from the screen
  bool operator==(const Image&) const = default;
};

std::optional<Image> loadPng(const fs::path& path) {
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
      cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Image image{cairo_image_surface_get_width(surface.get()), cairo_image_surface_get_height(surface.get()), {}};
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const bool opaque = cairo_image_surface_get_format(surface.get()) == CAIRO_FORMAT_RGB24;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      image.pixels.push_back(opaque ? (pixel | 0xff000000u) : pixel);
    }
  }
  return image;
}

// A premultiplied pixel's own colour at full coverage.
std::uint32_t unpremultiplied(std::uint32_t pixel) {
  const std::uint32_t alpha = pixel >> 24;
  if (alpha == 0 || alpha == 0xff) return pixel;
  std::uint32_t result = 0xff000000u;
  for (int shift : {0, 8, 16}) {
    result |= std::min<std::uint32_t>(0xff, (((pixel >> shift) & 0xff) * 0xff + alpha / 2) / alpha) << shift;
  }
  return result;
}

// Whether a pixel on the screen shows the host's pixel. Without a compositor
// the window is cut to the host's pixels at least half covered, and each is
// shown at its own colour: exactly, where it is opaque; within the rounding
// that the PNG file's unpremultiplied store adds, on the antialiased rim.
bool showsHostPixel(std::uint32_t screen, std::uint32_t host) {
  const std::uint32_t expected = unpremultiplied(host);
  const int tolerance = (host >> 24) == 0xff ? 0 : 2;
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((screen >> shift) & 0xff);
    const int b = static_cast<int>((expected >> shift) & 0xff);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

constexpr std::uint32_t kHalfCovered = 0x80;

struct PixelArea {
  int x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Pixels of the window that differ from the host's image, leaving out
// `except`; outside the cut what is shown is the server's.
int differingPixels(const Image& screen, const Image& host, PixelArea except = {}) {
  if (screen.width != host.width || screen.height != host.height) return -1;
  int differing = 0;
  for (std::size_t i = 0; i < host.pixels.size(); ++i) {
    if (except.contains(static_cast<int>(i) % host.width, static_cast<int>(i) / host.width)) continue;
    if ((host.pixels[i] >> 24) >= kHalfCovered && !showsHostPixel(screen.pixels[i], host.pixels[i])) ++differing;
  }
  return differing;
}

// The window's badge for an old scan, at the text scale 1: a 14-point disc
// centred on the rounding of the card's top trailing corner (22 points in
// from both edges), GNOME's orange on a light card.
PixelArea staleBadgeArea(int cardWidth) { return {cardWidth - 22 - 7, 22 - 7, 14, 14}; }
constexpr std::uint32_t kStaleBadgeDisc = 0xffc64600;

class DesktopWindowTest : public ::testing::Test {
 protected:
  static inline fs::path root{"/tmp/desktop-window-test"};
  static inline std::unique_ptr<testsupport::XServer> xserver;
  static inline std::string display;
  // The root window's colour, which the shaped-out corners must show.
  static constexpr std::uint32_t kRootColour = 0xff3366aa;

  // One X server for the suite. Whether it started is checked by each test:
  // a failure here would show only as tests skipped.
  static void SetUpTestSuite() {
    fs::remove_all(root);
    xserver = std::make_unique<testsupport::XServer>(
        testsupport::XServer::Options{.screen = "800x600x24", .rootColour = "#3366aa"});
    display = xserver->display();
  }

  static void TearDownTestSuite() {
    xserver.reset();
    fs::remove_all(root);
  }

  fs::path home() const { return root / "home"; }
  fs::path config() const { return home() / ".config"; }
  fs::path opened() const { return root / "opened"; }
  fs::path widgetLog() const { return root / "widget.log"; }
  // The widget's output and the windows on the display, for a failure's message.
  std::string logText() const {
    std::ifstream in(widgetLog());
    return std::string(std::istreambuf_iterator<char>(in), {}) + run({"xwininfo", "-root", "-tree"}).output;
  }

  void SetUp() override {
    ASSERT_EQ(xserver->problem(), "");
    fs::remove_all(home());
    fs::remove(opened());
    testsupport::makeDirectory(home() / "run");
    fs::permissions(home() / "run", fs::perms::owner_all);
    // The recording handler for mossgate: links, registered as the user's
    // default in a private data folder.
    testsupport::makeFile(root / "record-url", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + opened().string() + "\n");
    fs::permissions(root / "record-url", fs::perms::owner_all);
    testsupport::makeFile(home() / ".local/share/applications/mossgate-recorder.desktop",
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (root / "record-url").string() +
                              " %u\nMimeType=x-scheme-handler/mossgate;\n");
    testsupport::makeFile(config() / "mimeapps.list",
                          "[Default Applications]\nx-scheme-handler/mossgate=mossgate-recorder.desktop\n");
  }

  std::vector<std::string> environment(const std::string& language = "C.UTF-8",
                                       const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = baseEnvironment(language);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  std::vector<std::string> baseEnvironment(const std::string& language) const {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + home().string(),
            "XDG_CONFIG_HOME=" + config().string(),
            "XDG_DATA_HOME=" + (home() / ".local/share").string(),
            // Shared by the suite's tests, so fontconfig scans the fonts once.
            "XDG_CACHE_HOME=" + (root / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home() / "run").string(),
            "XDG_DATA_DIRS=/usr/share",
            "DISPLAY=" + display,
            "GDK_BACKEND=x11",
            // Settings from a key file the test can write; none means the defaults.
            "GSETTINGS_BACKEND=keyfile",
            // No session bus: nothing to reach, and none to start for the display.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
            "NO_AT_BRIDGE=1",
            "LANG=" + language,
            // GTK keeps its type system and caches until exit on purpose.
            "ASAN_OPTIONS=detect_leaks=0",
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
  }

  // Runs a program to its end; a bare name is one of Debian's in /usr/bin.
  testsupport::Finished run(std::vector<std::string> argv, const std::string& language = "C.UTF-8") const {
    if (argv[0].find('/') == std::string::npos) argv[0] = "/usr/bin/" + argv[0];
    return testsupport::run(argv, {.standardError = testsupport::StandardError::separate,
                                   .environment = environment(language)});
  }

  // A snapshot scanned `hoursAgo` (by default recent enough to be current,
  // and far enough back that "3 hours ago" stays the same while a test
  // runs), with 30 days of history ending on the scan's day.
  void writeSnapshot(std::int64_t selectedBytes, std::int64_t quickCleanBytes, double hoursAgo = 3) const {
    // Snapshot dates count seconds from 2001-01-01 UTC.
    const double lastScan = static_cast<double>(std::time(nullptr) - 978307200) - hoursAgo * 3600.0;
    nlohmann::json days = nlohmann::json::array();
    for (int i = 0; i < 30; ++i) {
      days.push_back({{"date", lastScan - (29 - i) * 86400.0}, {"bytes", (i % 5) * std::int64_t{1'000'000'000}}});
    }
    const nlohmann::json snapshot = {{"selectedBytes", selectedBytes},      {"quickCleanBytes", quickCleanBytes},
                                     {"lastScan", lastScan},                {"allTimeFreedBytes", 312'000'000'000},
                                     {"days", days}};
    testsupport::makeFile(root / "snapshot.json", snapshot.dump());
    const auto written = run({MOSSGATECTL_PATH, "snapshot", "write", (root / "snapshot.json").string()});
    ASSERT_EQ(written.exitStatus, 0) << written.error;
  }

  // Runs the companion's scan, as "Scan now" does, and returns the host's
  // tree of the medium widget afterwards.
  std::string scanAndReadMediumTree() const {
    const auto scanned = run({MOSSGATECTL_PATH, "scan"});
    EXPECT_EQ(scanned.exitStatus, 0) << scanned.error;
    const auto tree = run({MOSSGATE_WIDGET_HOST_PATH, "tree", "--family", "medium"});
    EXPECT_EQ(tree.exitStatus, 0) << tree.error;
    return tree.output;
  }

  void removeSnapshot() const {
    for (const auto& entry : fs::directory_iterator(config() / "defaults")) fs::remove(entry.path());
  }

  // The widget's window, once it is on screen, by its title (its tooltip and
  // menu share its class, not its title).
  std::string windowOf(const std::string& language = "C.UTF-8") const {
    std::string window;
    eventually([&] {
      const auto found =
          run({"xdotool", "search", "--onlyvisible", "--name", "^(Reclaimable Space|Freigebbarer Speicher)$"}, language);
      std::istringstream ids(found.output);
      return static_cast<bool>(ids >> window);
    });
    return window;
  }

  std::optional<Image> screenshot(const std::string& window) const {
    const fs::path file = root / "screen.png";
    const auto shot = run({"sh", "-c", "xwd -silent -id " + window + " | convert xwd:- png:" + file.string()});
    if (shot.exitStatus != 0) return std::nullopt;
    return loadPng(file);
  }

  std::optional<Image> hostRender(const std::string& family, const std::string& language = "C.UTF-8",
                                  const std::string& appearance = "light") const {
    const fs::path file = root / "host.png";
    const auto rendered = run({MOSSGATE_WIDGET_HOST_PATH, "render", "--family", family, "--scale", "1", "--appearance",
                               appearance, "--out", file.string()},
                              language);
    if (rendered.exitStatus != 0) return std::nullopt;
    return loadPng(file);
  }

  // Waits until the window shows what the host renders now, `except` an
  // area the window draws itself.
  void expectShowsHostRender(const std::string& window, const std::string& family,
                             const std::string& language = "C.UTF-8", const std::string& appearance = "light",
                             PixelArea except = {}) const {
    const auto host = hostRender(family, language, appearance);
    ASSERT_TRUE(host);
    // The pointer away from the card, so no tooltip covers it.
    (void)run({"xdotool", "mousemove", "0", "599"});
    int differing = -1;
    eventually([&] {
      const auto screen = screenshot(window);
      differing = screen ? differingPixels(*screen, *host, except) : -1;
      return differing == 0;
    });
    EXPECT_EQ(differing, 0) << "pixels that differ from mossgate-widget-host render --family " << family;
  }

  // The accessible tree of the widget in `family`, as a screen reader reads
  // it over a session bus of its own.
  testsupport::Finished accessibleTree(const std::string& family) const {
    return run({"dbus-run-session", "--", "sh", "-c",
                "\"$0\" --family \"$2\" & widget=$!; /usr/bin/python3 \"$1\" mossgate-widget; status=$?; kill $widget; "
                "wait $widget; exit $status",
                MOSSGATE_WIDGET_PATH, MOSSGATE_ACCESSIBLE_TREE_SCRIPT, family});
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometryOf(const std::string& window) const {
    const auto shell = run({"xdotool", "getwindowgeometry", "--shell", window}).output;
    Geometry g;
    const auto value = [&](const std::string& key) {
      const auto at = shell.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + key.size() + 1);
    };
    g.x = value("X");
    g.y = value("Y");
    g.width = value("WIDTH");
    g.height = value("HEIGHT");
    return g;
  }

  // A press at (x, y) in the window, moved by (dx, dy) in steps, released.
  void drag(const std::string& window, int x, int y, int dx, int dy) const {
    const Geometry g = geometryOf(window);
    const std::string from = std::to_string(g.x + x) + " " + std::to_string(g.y + y);
    std::string script = "xdotool mousemove " + from + " mousedown 1";
    for (int step = 1; step <= 5; ++step) {
      script += " sleep 0.05 mousemove " + std::to_string(g.x + x + dx * step / 5) + " " +
                std::to_string(g.y + y + dy * step / 5);
    }
    script += " sleep 0.1 mouseup 1";
    ASSERT_EQ(run({"sh", "-c", script}).exitStatus, 0);
  }

  // Opens the menu with a right click and picks its `index`-th entry (from 1)
  // with the keyboard: the menu opens with its first entry selected.
  void chooseFromMenu(const std::string& window, int index) const {
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", window}).exitStatus, 0);
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", window, "85", "120", "click", "3"}).exitStatus, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> keys{"xdotool", "key", "--delay", "50"};
    for (int i = 1; i < index; ++i) keys.push_back("Down");
    keys.push_back("Return");
    ASSERT_EQ(run(keys).exitStatus, 0);
  }

  std::string propertyOf(const std::string& window, const std::string& name) const {
    return run({"xprop", "-id", window, name}).output;
  }

  // A round trip through the window manager's loop: it has acted on
  // everything asked of it before, once it shows `workspaces` workspaces.
  // The request is made again until then: openbox names itself the window
  // manager a moment before it listens, and what is sent meanwhile is lost.
  bool windowManagerAnswers(int workspaces) const {
    return eventually([&] {
      return run({"wmctrl", "-n", std::to_string(workspaces)}).exitStatus == 0 &&
             run({"xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"}).output.find("= " + std::to_string(workspaces)) !=
                 std::string::npos;
    });
  }

  bool viewable(const std::string& window) const {
    return run({"xwininfo", "-id", window}).output.find("IsViewable") != std::string::npos;
  }

  std::string windowLogText() const {
    std::ifstream in(widgetLog());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> openedURLs() const {
    std::ifstream in(opened());
    std::vector<std::string> urls;
    for (std::string line; std::getline(in, line);) urls.push_back(line);
    return urls;
  }
};

// Catches a window of the wrong size, a second renderer that drifts from the
// host's image, or a family flag that is ignored.
TEST_F(DesktopWindowTest, WindowHasTheFamilySizeAndTheHostsPixels) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  for (const auto& [family, width] : {std::pair{"small", 170}, std::pair{"medium", 364}}) {
    SCOPED_TRACE(family);
    Running widget({MOSSGATE_WIDGET_PATH, "--family", family}, environment(), widgetLog());
    const std::string window = windowOf();
    ASSERT_FALSE(window.empty()) << "no widget window appeared:\n" << logText();
    const auto geometry = run({"xdotool", "getwindowgeometry", "--shell", window});
    EXPECT_NE(geometry.output.find("WIDTH=" + std::to_string(width) + "\n"), std::string::npos) << geometry.output;
    EXPECT_NE(geometry.output.find("HEIGHT=170\n"), std::string::npos) << geometry.output;
    expectShowsHostRender(window, family);
    const auto state = run({"xprop", "-id", window, "_NET_WM_STATE"});
    EXPECT_NE(state.output.find("_NET_WM_STATE_BELOW"), std::string::npos) << state.output;
  }
}

// Catches a click that opens the wrong link, bypasses the user's default
// handler, or uses a hit test other than the host's.
TEST_F(DesktopWindowTest, ClicksOpenTheLinkUnderThePointer) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "small"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  expectShowsHostRender(window, "small");

  const auto tree = run({MOSSGATE_WIDGET_HOST_PATH, "tree", "--family", "small"});
  ASSERT_EQ(tree.exitStatus, 0) << tree.error;
  std::optional<nlohmann::json> button;
  std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& node) {
    if (node.value("kind", "") == "link" && node.value("link", "") == "mossgate://quickclean") button = node;
    for (const auto& child : node.value("children", nlohmann::json::array())) find(child);
  };
  find(nlohmann::json::parse(tree.output));
  ASSERT_TRUE(button);
  const auto& frame = (*button)["frame"];
  const int x = static_cast<int>(frame[0].get<double>() + frame[2].get<double>() / 2);
  const int y = static_cast<int>(frame[1].get<double>() + frame[3].get<double>() / 2);

  const struct {
    int x, y;
    const char* url;
  } clicks[] = {{x, y, "mossgate://quickclean"}, {85, 60, "mossgate://open"}};
  std::vector<std::string> expected;
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.url);
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", window, std::to_string(click.x), std::to_string(click.y),
                   "click", "1"}).exitStatus,
              0);
    expected.push_back(click.url);
    EXPECT_TRUE(eventually([&] { return openedURLs() == expected; }))
        << "opened: " << testing::PrintToString(openedURLs());
  }
}

// Catches a window that keeps showing an old snapshot: a new one written by
// the companion appears without a restart, and removing it brings back the
// empty state.
TEST_F(DesktopWindowTest, FollowsTheStoredSnapshot) {
  writeSnapshot(12'400'000'000, 0);
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  expectShowsHostRender(window, "medium");

  writeSnapshot(987'000'000, 250'000'000);
  expectShowsHostRender(window, "medium");

  removeSnapshot();
  expectShowsHostRender(window, "medium");
  const auto empty = run({MOSSGATE_WIDGET_HOST_PATH, "tree", "--family", "medium"});
  EXPECT_NE(empty.output.find("Open Mossgate and run a scan"), std::string::npos) << empty.output;
}

// Catches labels that stay English on a German desktop, or a window that
// draws other labels than the host's tree shows.
TEST_F(DesktopWindowTest, GermanDesktopShowsGermanLabels) {
  const std::string german = "de_DE.UTF-8";
  writeSnapshot(12'400'000'000, 4'100'000'000);
  const auto tree = run({MOSSGATE_WIDGET_HOST_PATH, "tree", "--family", "medium"}, german);
  ASSERT_EQ(tree.exitStatus, 0) << tree.error;
  for (const char* label : {"zum Bereinigen ausgewählt", " schnell bereinigen", "FREIGEGEBEN · 30 TAGE"}) {
    EXPECT_NE(tree.output.find(label), std::string::npos) << label << " missing from " << tree.output;
  }
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(german), widgetLog());
  const std::string window = windowOf(german);
  ASSERT_FALSE(window.empty()) << logText();
  expectShowsHostRender(window, "medium", german);
}

// Catches a size chosen from the menu that is forgotten at the next start.
TEST_F(DesktopWindowTest, StartsInTheRememberedFamily) {
  writeSnapshot(12'400'000'000, 0);
  testsupport::makeFile(config() / "mossgate/widget.conf", "[widget]\nfamily=medium\n");
  Running widget({MOSSGATE_WIDGET_PATH}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  expectShowsHostRender(window, "medium");
}

// Catches autostart that is on before the user asks, or an --autostart that
// does not put the installed entry where the session's autostart reads it.
TEST_F(DesktopWindowTest, AutostartIsOffUntilAsked) {
  const fs::path enabled = config() / "autostart/app.Mossgate.Widget.desktop";
  EXPECT_FALSE(fs::exists(enabled));
  const auto turnedOn = run({MOSSGATE_WIDGET_PATH, "--autostart"});
  ASSERT_EQ(turnedOn.exitStatus, 0) << turnedOn.error;
  std::ifstream copy(enabled);
  const std::string text{std::istreambuf_iterator<char>(copy), {}};
  EXPECT_NE(text.find("Exec=mossgate-widget\n"), std::string::npos) << text;
  EXPECT_EQ(run({MOSSGATE_WIDGET_PATH, "--autostart", "--family", "small"}).exitStatus, 2);
}

// Catches a window that leaves with "show desktop" or on another workspace,
// shows in the task bar or pager, or rises above other windows, as conky
// does not; and a second start that opens a second window without a bus.
TEST_F(DesktopWindowTest, StaysOnTheDesktopOnEveryWorkspace) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  Running widget({MOSSGATE_WIDGET_PATH}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  // Sticky is the STICKY state, or, for a manager without it (openbox), the
  // window on "all desktops".
  EXPECT_TRUE(eventually([&] {
    const std::string state = propertyOf(window, "_NET_WM_STATE");
    return state.find("_NET_WM_STATE_BELOW") != std::string::npos &&
           state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
           state.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos &&
           (state.find("_NET_WM_STATE_STICKY") != std::string::npos ||
            propertyOf(window, "_NET_WM_DESKTOP").find("= 4294967295") != std::string::npos);
  })) << propertyOf(window, "_NET_WM_STATE") << propertyOf(window, "_NET_WM_DESKTOP");
  ASSERT_EQ(run({"wmctrl", "-n", "2"}).exitStatus, 0);
  ASSERT_EQ(run({"wmctrl", "-s", "1"}).exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return viewable(window); })) << "gone on workspace 2";
  ASSERT_EQ(run({"wmctrl", "-s", "0"}).exitStatus, 0);
  ASSERT_EQ(run({"wmctrl", "-k", "on"}).exitStatus, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(viewable(window)) << "gone with show desktop";
  ASSERT_EQ(run({"wmctrl", "-k", "off"}).exitStatus, 0);

  // A second start that stays is a second instance: it is ended, and fails.
  const auto second = run({"timeout", "30", MOSSGATE_WIDGET_PATH});
  EXPECT_EQ(second.exitStatus, 0) << second.error;
  const auto windows = run({"xdotool", "search", "--onlyvisible", "--name", "^Reclaimable Space$"});
  EXPECT_EQ(std::count(windows.output.begin(), windows.output.end(), '\n'), 1) << windows.output;
  EXPECT_EQ(windowLogText().find("CRITICAL"), std::string::npos) << windowLogText();
}

// Catches a widget that takes the keyboard from what the user was typing in
// when it starts (a present on first map asks the window manager for focus,
// which openbox, like GNOME and KDE, grants).
TEST_F(DesktopWindowTest, StartsWithoutTakingTheFocus) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  // A window mapped before openbox listens stays unmanaged, and unfocused.
  ASSERT_TRUE(windowManagerAnswers(2));
  Running other({"/usr/bin/xmessage", "-name", "typing-here", "typing here"}, environment());
  std::string typing;
  ASSERT_TRUE(eventually([&] {
    typing = run({"xdotool", "search", "--onlyvisible", "--name", "^typing-here$"}).output;
    return !typing.empty() && run({"xdotool", "getwindowfocus"}).output == typing;
  })) << "the other window never had the focus\n" << logText();
  Running widget({MOSSGATE_WIDGET_PATH}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  // The desktop states are asked for as the window maps, in the same turn
  // of the widget's loop as any request for focus; once openbox shows them,
  // and has answered a request of the test's made later still, it has
  // acted on everything the widget asked at its start.
  ASSERT_TRUE(eventually([&] {
    return propertyOf(window, "_NET_WM_STATE").find("_NET_WM_STATE_BELOW") != std::string::npos;
  })) << propertyOf(window, "_NET_WM_STATE");
  ASSERT_TRUE(windowManagerAnswers(1));
  EXPECT_EQ(run({"xdotool", "getwindowfocus"}).output, typing) << logText();
}

// Catches a widget that leaves its desktop states to the window manager's
// goodwill: openbox puts any desktop window on every workspace by itself,
// another manager does only what the window asks. Here the test is the
// window manager and reads the requests.
TEST_F(DesktopWindowTest, AsksTheWindowManagerForItsDesktopStates) {
  const testsupport::XServer unmanaged({.screen = "800x600x24", .windowManager = false});
  ASSERT_EQ(unmanaged.problem(), "");
  const testsupport::WindowManagerRequests manager(unmanaged.display());
  ASSERT_TRUE(manager.listening());
  std::vector<std::string> env = environment();
  std::replace(env.begin(), env.end(), "DISPLAY=" + display, "DISPLAY=" + unmanaged.display());
  Running widget({MOSSGATE_WIDGET_PATH}, env, widgetLog());
  const struct {
    const char* message;
    std::vector<std::string> words;  // the leading data words asked for
  } wanted[] = {{"_NET_WM_STATE", {"1", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY"}},
                {"_NET_WM_STATE", {"1", "_NET_WM_STATE_SKIP_TASKBAR"}},
                {"_NET_WM_STATE", {"1", "_NET_WM_STATE_SKIP_PAGER"}},
                {"_NET_WM_DESKTOP", {"4294967295"}}};
  const auto asked = [&](const auto& want) {
    for (const auto& request : manager.received()) {
      if (request.message == want.message &&
          std::equal(want.words.begin(), want.words.end(), request.words.begin())) {
        return true;
      }
    }
    return false;
  };
  const auto requests = [&] {
    std::string text;
    for (const auto& request : manager.received()) text += request.message + " " + testing::PrintToString(request.words) + "\n";
    return text;
  };
  ASSERT_TRUE(eventually([&] { return std::all_of(std::begin(wanted), std::end(wanted), asked); }))
      << "asked:\n" << requests() << logText();
  for (const auto& want : wanted) {
    SCOPED_TRACE(::testing::Message() << want.message << " " << testing::PrintToString(want.words));
    EXPECT_TRUE(asked(want));
  }
}

// Catches a first window in the middle of the screen, a drag that does not
// move it or opens the link under it, a place forgotten at the next start,
// and a locked widget that moves.
TEST_F(DesktopWindowTest, OpensAtTheCornerMovesByItsHeaderAndComesBack) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  Geometry moved;
  {
    Running widget({MOSSGATE_WIDGET_PATH}, environment(), widgetLog());
    const std::string window = windowOf();
    ASSERT_FALSE(window.empty()) << logText();
    EXPECT_TRUE(eventually([&] {
      const Geometry g = geometryOf(window);
      return g.x == 800 - 170 - 24 && g.y == 24;
    })) << geometryOf(window).x << "," << geometryOf(window).y;
    const Geometry before = geometryOf(window);
    drag(window, 60, 20, -300, 150);
    EXPECT_TRUE(eventually([&] {
      moved = geometryOf(window);
      return moved.x == before.x - 300 && moved.y == before.y + 150;
    })) << moved.x << "," << moved.y;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(openedURLs().empty()) << testing::PrintToString(openedURLs());
  }
  Running widget({MOSSGATE_WIDGET_PATH}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  EXPECT_TRUE(eventually([&] {
    const Geometry g = geometryOf(window);
    return g.x == moved.x && g.y == moved.y;
  })) << geometryOf(window).x << "," << geometryOf(window).y;

  chooseFromMenu(window, 5);  // Lock position
  ASSERT_TRUE(eventually([&] {
    std::ifstream settings(config() / "mossgate/widget.conf");
    return std::string(std::istreambuf_iterator<char>(settings), {}).find("locked=true") != std::string::npos;
  }));
  drag(window, 60, 20, 100, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(geometryOf(window).x, moved.x);
  EXPECT_EQ(geometryOf(window).y, moved.y);
}

// Catches a place that is lost between XWayland and a display of the
// output's own name: one kept under XWAYLAND0 by an earlier version is where
// the widget opens, and a drag keeps the place under the RandR output's
// name (Xvfb's single output is "screen"), the stand-in's left as it was.
TEST_F(DesktopWindowTest, APlaceKeptUnderXWaylandsNameIsReadAndKeptUnderTheOutputs) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  ASSERT_NE(run({"xrandr", "--query"}).output.find("screen connected"), std::string::npos)
      << run({"xrandr", "--query"}).output;
  testsupport::makeFile(config() / "mossgate/widget.conf",
                        "[widget]\nmonitor=XWAYLAND0\n\n[position]\nXWAYLAND0=100,200\n");
  Running widget({MOSSGATE_WIDGET_PATH}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  EXPECT_TRUE(eventually([&] { return geometryOf(window).x == 100 && geometryOf(window).y == 200; }))
      << geometryOf(window).x << "," << geometryOf(window).y;
  drag(window, 60, 20, 50, 30);
  const auto settings = [&] {
    std::ifstream in(config() / "mossgate/widget.conf");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(eventually([&] { return settings().find("screen=150,230") != std::string::npos; })) << settings();
  EXPECT_NE(settings().find("monitor=screen"), std::string::npos) << settings();
  EXPECT_NE(settings().find("XWAYLAND0=100,200"), std::string::npos) << settings();
}

// Catches a window that loses its store after the folder is renamed away and
// made again: a watch on the old folder would follow it and see nothing more.
TEST_F(DesktopWindowTest, FollowsTheStoreAfterItsFolderIsRenamedAway) {
  writeSnapshot(12'400'000'000, 0);
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  expectShowsHostRender(window, "medium");
  fs::rename(config() / "defaults", config() / "defaults.old");
  writeSnapshot(987'000'000, 250'000'000);
  expectShowsHostRender(window, "medium");
  writeSnapshot(5'000'000, 0);
  expectShowsHostRender(window, "medium");
}

// Catches a corrupt store that the card's own advice cannot repair: a scan
// stores its figures, and the corrupt file is kept aside, not deleted.
TEST_F(DesktopWindowTest, AScanRepairsACorruptStoreAndKeepsTheOldFile) {
  writeSnapshot(12'400'000'000, 0);
  fs::path database;
  for (const auto& entry : fs::directory_iterator(config() / "defaults")) {
    if (entry.path().extension() == ".sqlite") database = entry.path();
  }
  ASSERT_FALSE(database.empty());
  for (const auto& entry : fs::directory_iterator(config() / "defaults")) {
    if (entry.path() != database) fs::remove(entry.path());
  }
  testsupport::makeFile(database, "this is not a database");
  // Medium: its footer names no time, which moves on between the scan and
  // the host's render.
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  const std::string tree = scanAndReadMediumTree();
  EXPECT_NE(tree.find("selected to clean"), std::string::npos) << tree;
  expectShowsHostRender(window, "medium");
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(config() / "defaults")) {
    if (entry.path().filename().string().find(".sqlite.corrupt-") == std::string::npos) continue;
    std::ifstream in(entry.path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "this is not a database");
    ++kept;
  }
  EXPECT_EQ(kept, 1);
}

// Catches a menu entry that does nothing: each is picked from the keyboard
// as a user would, and Quit leaves no GLib criticals behind.
TEST_F(DesktopWindowTest, EveryMenuEntryDoesItsJob) {
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  const fs::path autostart = config() / "autostart/app.Mossgate.Widget.desktop";

  chooseFromMenu(window, 1);  // Open Mossgate
  EXPECT_TRUE(eventually([&] { return openedURLs() == std::vector<std::string>{"mossgate://open"}; }));
  chooseFromMenu(window, 2);  // Scan now: the store gets the scan's figures
  EXPECT_TRUE(eventually([&] {
    return run({MOSSGATE_WIDGET_HOST_PATH, "tree", "--family", "medium"}).output.find("selected to clean") !=
           std::string::npos;
  }));
  expectShowsHostRender(window, "medium");
  chooseFromMenu(window, 3);  // Small
  EXPECT_TRUE(eventually([&] { return geometryOf(window).width == 170; }));
  chooseFromMenu(window, 6);  // Start at login: on
  EXPECT_TRUE(eventually([&] { return fs::exists(autostart); }));
  chooseFromMenu(window, 6);  // and off again
  EXPECT_TRUE(eventually([&] { return !fs::exists(autostart); }));
  chooseFromMenu(window, 7);  // Quit
  EXPECT_TRUE(eventually([&] { return waitpid(widget.pid(), nullptr, WNOHANG) == widget.pid(); }));
  EXPECT_EQ(windowLogText().find("CRITICAL"), std::string::npos) << windowLogText();
}

// Catches the two dark-mode paths disagreeing: the desktop's colour scheme
// and a dark GTK theme each darken both the card and its menu.
TEST_F(DesktopWindowTest, DarkModeDarkensTheCardAndItsMenu) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  const struct {
    const char* way;
    std::vector<std::string> environment;
  } ways[] = {{"color-scheme prefer-dark", {}}, {"GTK_THEME=Adwaita:dark", {"GTK_THEME=Adwaita:dark"}}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    fs::remove_all(config() / "glib-2.0");
    if (way.environment.empty()) {
      testsupport::makeFile(config() / "glib-2.0/settings/keyfile",
                            "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
    }
    Running widget({MOSSGATE_WIDGET_PATH, "--family", "small"}, environment("C.UTF-8", way.environment), widgetLog());
    const std::string window = windowOf();
    ASSERT_FALSE(window.empty()) << logText();
    expectShowsHostRender(window, "small", "C.UTF-8", "dark");
    const Geometry g = geometryOf(window);
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", window, "20", "120", "click", "3"}).exitStatus, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // A pixel inside the menu, which opens beside the pointer.
    const fs::path file = root / "menu.png";
    const std::string crop = "1x1+" + std::to_string(g.x + 60) + "+" + std::to_string(g.y + 140);
    ASSERT_EQ(run({"sh", "-c", "xwd -root -silent | convert xwd:- -crop " + crop + " png:" + file.string()}).exitStatus, 0);
    const auto pixel = loadPng(file);
    ASSERT_TRUE(pixel && !pixel->pixels.empty());
    const std::uint32_t p = pixel->pixels[0];
    const int brightness = static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
    EXPECT_LT(brightness, 100) << std::hex << p;
    (void)run({"xdotool", "key", "Escape"});
  }
  fs::remove_all(config() / "glib-2.0");
}

// Catches a window left rectangular without a compositing manager, and a
// menu with a black border: the screen shows the root's colour where the
// card's corners are cut away and the card's own colours inside, the rim
// included; the pointer there reaches the root; the menu's edge is not black.
TEST_F(DesktopWindowTest, WithoutACompositorTheCornersAreCutAway) {
  writeSnapshot(12'400'000'000, 0);
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "small"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  expectShowsHostRender(window, "small");
  const auto host = hostRender("small");
  ASSERT_TRUE(host);
  const Geometry g = geometryOf(window);
  const auto screen = xserver->screenArea(g.x, g.y, g.width, g.height);
  ASSERT_TRUE(screen && screen->width == host->width && screen->height == host->height);
  int cut = 0;
  int wrong = 0;
  for (int y = 0; y < host->height; ++y) {
    for (int x = 0; x < host->width; ++x) {
      const std::uint32_t want = host->pixels[y * host->width + x];
      const std::uint32_t shown = screen->pixels[y * host->width + x];
      const bool kept = (want >> 24) >= kHalfCovered;
      cut += kept ? 0 : 1;
      if (kept ? showsHostPixel(shown, want) : shown == kRootColour) continue;
      if (++wrong <= 5) ADD_FAILURE() << "at " << x << "," << y << " the screen shows " << std::hex << shown;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(cut, 4 * 50) << "the corners' pixels outside the rounded rectangle";

  const auto windowUnder = [&](int x, int y) {
    (void)run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    const std::string shell = run({"xdotool", "getmouselocation", "--shell"}).output;
    const auto at = shell.find("WINDOW=");
    return at == std::string::npos ? std::string() : shell.substr(at, shell.find('\n', at) - at);
  };
  const std::string rootWindow = windowUnder(g.x - 10, g.y + 85);  // beside the card
  const struct {
    int x, y;
    bool widget;
  } points[] = {{1, 1, false}, {168, 1, false}, {1, 168, false}, {168, 168, false}, {85, 85, true}};
  for (const auto& p : points) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(windowUnder(g.x + p.x, g.y + p.y) != rootWindow, p.widget) << rootWindow;
  }

  // The menu: the tallest other window of the widget's, as the tooltip is small.
  ASSERT_EQ(run({"xdotool", "mousemove", "--window", window, "20", "120", "click", "3"}).exitStatus, 0);
  Geometry menu;
  EXPECT_TRUE(eventually([&] {
    std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--class", "mossgate-widget"}).output);
    for (std::string id; ids >> id;) {
      const Geometry other = geometryOf(id);
      if (id != window && other.height > menu.height) menu = other;
    }
    return menu.height > 100;
  })) << "no menu";
  (void)run({"xdotool", "mousemove", "0", "599"});
  const auto shown = xserver->screenArea(menu.x, menu.y, menu.width, menu.height);
  ASSERT_TRUE(shown);
  int dark = 0;
  for (int y = 0; y < menu.height; ++y) {
    for (int x = 0; x < menu.width; ++x) {
      if (x != 0 && y != 0 && x != menu.width - 1 && y != menu.height - 1) continue;
      const std::uint32_t p = shown->pixels[y * menu.width + x];
      if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 100) ++dark;
    }
  }
  EXPECT_EQ(dark, 0) << "dark pixels on the edge of the " << menu.width << "x" << menu.height << " menu";
  (void)run({"xdotool", "key", "Escape"});
}

// Catches a card that a screen reader sees as a blank image: its figures and
// its two links must be in the accessible tree, the links as buttons one can
// press.
TEST_F(DesktopWindowTest, AScreenReaderReadsTheFiguresAndBothActions) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  // A session bus of its own, where the accessibility bus is started on demand.
  const auto tree = accessibleTree("small");
  ASSERT_EQ(tree.exitStatus, 0) << tree.error;
  for (const std::string expected :
       {"image|Reclaimable Space. 12.4 GB selected to clean. Quick Clean 4.1 GB. All-time: 312 GB.",
        "Selected to clean: 12,400,000,000 bytes", "push button|Open Mossgate||click",
        "push button|Quick Clean 4.1 GB||click"}) {
    EXPECT_NE(tree.output.find(expected), std::string::npos) << expected << " missing from\n" << tree.output;
  }
}

// Catches a card that stays small when the desktop asks for larger text.
TEST_F(DesktopWindowTest, GrowsWithTheDesktopsTextScale) {
  writeSnapshot(12'400'000'000, 0);
  testsupport::makeFile(config() / "glib-2.0/settings/keyfile",
                        "[org/gnome/desktop/interface]\ntext-scaling-factor=1.5\n");
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  EXPECT_TRUE(eventually([&] {
    const Geometry g = geometryOf(window);
    return g.width == 546 && g.height == 255;
  })) << geometryOf(window).width << "x" << geometryOf(window).height;
  fs::remove_all(config() / "glib-2.0");
}

// Catches links that only a pointer can follow: Tab reaches each, and
// Return opens it.
TEST_F(DesktopWindowTest, TheKeyboardOpensBothLinks) {
  writeSnapshot(12'400'000'000, 4'100'000'000);
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "small"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  (void)run({"xdotool", "mousemove", "0", "599"});
  ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", window}).exitStatus, 0);
  ASSERT_EQ(run({"xdotool", "key", "--delay", "100", "Tab", "Return"}).exitStatus, 0);
  EXPECT_TRUE(eventually([&] { return openedURLs().size() == 1; }));
  ASSERT_EQ(run({"xdotool", "key", "--delay", "100", "Tab", "Return"}).exitStatus, 0);
  std::vector<std::string> opened;
  EXPECT_TRUE(eventually([&] {
    opened = openedURLs();
    std::sort(opened.begin(), opened.end());
    return opened == std::vector<std::string>{"mossgate://open", "mossgate://quickclean"};
  })) << testing::PrintToString(openedURLs());
}

// Catches an old scan passed off as current, or marked by changing the
// card: three days on, the window lays its badge over the card's top
// trailing corner and says so to a screen reader and in its tooltip, the
// card itself is pixel for pixel the host's with its "Updated 3 days ago",
// and a new scan takes the badge away.
TEST_F(DesktopWindowTest, AnOldScanIsMarkedByTheWindowNotOnTheCard) {
  writeSnapshot(12'400'000'000, 0, 72);
  const auto tree = run({MOSSGATE_WIDGET_HOST_PATH, "tree", "--family", "small"});
  EXPECT_NE(tree.output.find("Updated 3 days ago"), std::string::npos) << tree.output;
  EXPECT_EQ(tree.output.find("Scanned"), std::string::npos) << tree.output;
  {
    Running widget({MOSSGATE_WIDGET_PATH, "--family", "small"}, environment(), widgetLog());
    const std::string window = windowOf();
    ASSERT_FALSE(window.empty()) << logText();
    const PixelArea badge = staleBadgeArea(170);
    expectShowsHostRender(window, "small", "C.UTF-8", "light", badge);
    const auto screen = screenshot(window);
    ASSERT_TRUE(screen);
    const std::uint32_t disc = screen->pixels[(badge.y + 7) * screen->width + badge.x + 1];  // left of the clock
    EXPECT_EQ(disc | 0xff000000u, kStaleBadgeDisc) << std::hex << disc;

    writeSnapshot(12'400'000'000, 0);
    expectShowsHostRender(window, "small");
  }
  writeSnapshot(12'400'000'000, 4'100'000'000, 72);
  const auto read = accessibleTree("small");
  ASSERT_EQ(read.exitStatus, 0) << read.error;
  const std::string notice = "The last scan ran 3 days ago; run a scan for current figures.";
  for (const std::string& expected :
       {"image|Reclaimable Space. 12.4 GB selected to clean. Quick Clean 4.1 GB. All-time: 312 GB. " + notice + "|" +
            notice + " / Selected to clean: 12,400,000,000 bytes"}) {
    EXPECT_NE(read.output.find(expected), std::string::npos) << expected << " missing from\n" << read.output;
  }
}

// Catches a chart that leaves out or merges days of what the companion
// writes: after a scan, the medium window shows the companion's 30 days as
// 30 bars, pixel for pixel as the host draws them.
TEST_F(DesktopWindowTest, ShowsTheThirtyDaysTheCompanionWrites) {
  Running widget({MOSSGATE_WIDGET_PATH, "--family", "medium"}, environment(), widgetLog());
  const std::string window = windowOf();
  ASSERT_FALSE(window.empty()) << logText();
  const std::string tree = scanAndReadMediumTree();
  int bars = 0;
  std::function<void(const nlohmann::json&)> count = [&](const nlohmann::json& node) {
    if (node.value("kind", "") == "shape" && node.contains("frame") && node["frame"][3].get<double>() >= 3.0 &&
        node["frame"][3].get<double>() <= 52.0 && node.value("fill", "") != "green.opacity(0.18)") {
      ++bars;
    }
    for (const auto& child : node.value("children", nlohmann::json::array())) count(child);
  };
  count(nlohmann::json::parse(tree));
  EXPECT_EQ(bars, 30) << tree;
  expectShowsHostRender(window, "medium");
}

}  // namespace
