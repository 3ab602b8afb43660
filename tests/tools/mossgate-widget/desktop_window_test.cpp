// mossgate-widget on a real X server (Xvfb, started here), in a private root
// with its own configuration, data and runtime folders: the window's size and
// pixels against `mossgate-widget-host render`, clicks through GIO's default
// handler to a recording handler, live reloads when the snapshot changes, and
// the German labels.

#include <cairo.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "tools/sandbox/private_root.h"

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
          const fs::path& log = "/dev/null", int displayFd = -1) {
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
    if (displayFd >= 0) (void)dup2(displayFd, 3);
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

// Pixels of the window that differ from the host's image. An X server
// without a compositor shows the window's premultiplied colour over black,
// which is exactly the host's premultiplied pixel; only the antialiased rim
// of the rounded corners, which the PNG file keeps unpremultiplied, may come
// back one level off after premultiplying again.
int differingPixels(const Image& screen, const Image& host) {
  if (screen.width != host.width || screen.height != host.height) return -1;
  int differing = 0;
  for (std::size_t i = 0; i < host.pixels.size(); ++i) {
    const std::uint32_t expected = host.pixels[i];
    const int tolerance = (expected >> 24) == 0xff ? 0 : 1;
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((screen.pixels[i] >> shift) & 0xff);
      const int b = static_cast<int>((expected >> shift) & 0xff);
      if (std::abs(a - b) > tolerance) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  static inline fs::path root{"/tmp/desktop-window-test"};
  static inline std::unique_ptr<Running> xserver;
  static inline std::string display;

  // One X server for the suite, started on a free display it names itself.
  static void SetUpTestSuite() {
    fs::remove_all(root);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xserver = std::make_unique<Running>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, "/dev/null", fds[1]);
    close(fds[1]);
    // Xvfb writes the display's number and a newline once it accepts clients.
    std::string number;
    for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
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

  std::vector<std::string> environment(const std::string& language = "C.UTF-8") const {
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
            "GSETTINGS_BACKEND=memory",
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

  void writeSnapshot(std::int64_t selectedBytes, std::int64_t quickCleanBytes) const {
    nlohmann::json days = nlohmann::json::array();
    for (int i = 0; i < 30; ++i) days.push_back({{"date", 787000000.0 + i * 86400.0}, {"bytes", (i % 5) * std::int64_t{1'000'000'000}}});
    const nlohmann::json snapshot = {{"selectedBytes", selectedBytes},      {"quickCleanBytes", quickCleanBytes},
                                     {"lastScan", 787000000.0},             {"allTimeFreedBytes", 312'000'000'000},
                                     {"days", days}};
    testsupport::makeFile(root / "snapshot.json", snapshot.dump());
    const auto written = run({MOSSGATECTL_PATH, "snapshot", "write", (root / "snapshot.json").string()});
    ASSERT_EQ(written.exitStatus, 0) << written.error;
  }

  void removeSnapshot() const {
    for (const auto& entry : fs::directory_iterator(config() / "defaults")) fs::remove(entry.path());
  }

  // The window of the widget started as `pid`, once it is on screen.
  std::string windowOf(const std::string& language = "C.UTF-8") const {
    std::string window;
    eventually([&] {
      const auto found = run({"xdotool", "search", "--onlyvisible", "--classname", "mossgate-widget"}, language);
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

  std::optional<Image> hostRender(const std::string& family, const std::string& language = "C.UTF-8") const {
    const fs::path file = root / "host.png";
    const auto rendered =
        run({MOSSGATE_WIDGET_HOST_PATH, "render", "--family", family, "--scale", "1", "--out", file.string()}, language);
    if (rendered.exitStatus != 0) return std::nullopt;
    return loadPng(file);
  }

  // Waits until the window shows what the host renders now.
  void expectShowsHostRender(const std::string& window, const std::string& family,
                             const std::string& language = "C.UTF-8") const {
    const auto host = hostRender(family, language);
    ASSERT_TRUE(host);
    int differing = -1;
    eventually([&] {
      const auto screen = screenshot(window);
      differing = screen ? differingPixels(*screen, *host) : -1;
      return differing == 0;
    });
    EXPECT_EQ(differing, 0) << "pixels that differ from mossgate-widget-host render --family " << family;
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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (auto problem = sandbox::enterPrivateRoot()) {
    std::fprintf(stderr, "cannot enter a private root: %s\n", problem->c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
