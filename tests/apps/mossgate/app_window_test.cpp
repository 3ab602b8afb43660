// The mossgate app as a user meets it: on a real X server (Xvfb) with a real
// window manager (openbox) and a session bus, in a private root, run as
// alice over the companion's developer home, cleaning through the real
// helper. What the window shows is read from its --dump-state file; what it
// is asked to do goes through its application actions on the session bus,
// as a menu item, a button or a key would (needs root).

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/xpc/seqpacket_transport.h"
#include "tests/companion/developer_home.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/helper/service/service_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using companiontest::kHome;
using nlohmann::json;
using testsupport::Finished;

const fs::path kApp = MOSSGATE_APP_PATH;
const fs::path kMossgatectl = MOSSGATECTL_PATH;
const fs::path kHelper = MOSSGATE_HELPER_PATH;
const fs::path kBootstrap = "/run/app-test";
const fs::path kRun = "/run/alice";  // her runtime folder: state file, bus, logs
const fs::path kConfig = kRun / "config";
const fs::path kData = kRun / "data";
const fs::path kState = kRun / "state.json";
constexpr uid_t kAlice = testsupport::kAlice;
constexpr auto kPatience = std::chrono::seconds(90);

std::vector<std::string> asAlice(std::vector<std::string> argv) {
  const std::string id = std::to_string(kAlice);
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  return argv;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class AppWindowTest : public ::testing::Test {
 protected:
  static inline std::unique_ptr<testsupport::XServer> xserver;
  static inline std::string display;
  // Leave the renderer to the app, as on a user's desktop; else cairo, for speed.
  static inline bool chooseRenderer = false;
  // Reachable over AT-SPI, as a screen reader reads it; else without, for speed.
  static inline bool accessible = false;

  // One X server and window manager for the suite. Whether it started is
  // checked by each test: a failure here would show only as tests skipped.
  static void SetUpTestSuite() {
    xserver = std::make_unique<testsupport::XServer>(testsupport::XServer::Options{.screen = "1024x768x24"});
    display = xserver->display();
  }

  static void TearDownTestSuite() { xserver.reset(); }

  testsupport::PrivateAccounts accounts_;
  std::optional<companiontest::DeveloperHome> home_;
  std::optional<servicetest::RunningHelper> helper_;
  std::optional<testsupport::Started> bus_;
  std::optional<testsupport::Started> app_;

  void SetUp() override {
    ASSERT_EQ(xserver->problem(), "");
    ASSERT_TRUE(accounts_.mounted());
    home_.emplace();
    ASSERT_TRUE(home_->ready());
    for (const fs::path& directory : {kRun, kConfig, kData}) {
      fs::create_directories(directory);
      ASSERT_EQ(::chown(directory.c_str(), kAlice, kAlice), 0);
    }
    fs::permissions(kRun, fs::perms::owner_all);
    fs::create_directories(kBootstrap);
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", kBootstrap.c_str(), 1);
    bus_.emplace(asAlice({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog",
                          "--address=unix:path=" + (kRun / "bus").string()}));
    ASSERT_TRUE(eventually([] { return fs::exists(kRun / "bus"); }));
  }

  void TearDown() override {
    chooseRenderer = false;
    accessible = false;
    for (auto* process : {&app_, &bus_}) {
      if (*process) (void)::kill((*process)->pid(), SIGTERM);
      process->reset();
    }
    helper_.reset();
    home_.reset();
    fs::remove_all(kRun);
    fs::remove_all(kBootstrap);
    fs::remove_all("/Users");
  }

  static bool eventually(const std::function<bool()>& condition) {
    for (const auto end = Clock::now() + kPatience; Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      if (condition()) return true;
    }
    return condition();
  }

  static std::vector<std::string> environment() {
    return {"HOME=" + kHome.string(),
            "XDG_CONFIG_HOME=" + kConfig.string(),
            "XDG_DATA_HOME=" + kData.string(),
            "XDG_RUNTIME_DIR=" + kRun.string(),
            // GTK and fontconfig keep caches; in the home they would become rows of their own.
            "XDG_CACHE_HOME=" + (kRun / "cache").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (kRun / "bus").string(),
            "MOSSGATE_BOOTSTRAP_DIR=" + kBootstrap.string(),
            "DISPLAY=" + display,
            "GDK_BACKEND=x11",
            chooseRenderer ? "GSK_RENDERER_IS_THE_APPS=1" : "GSK_RENDERER=cairo",
            "GSETTINGS_BACKEND=memory",
            accessible ? "GTK_A11Y=atspi" : "GTK_A11Y=none",
            "ASAN_OPTIONS=detect_leaks=0",
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "TZ=UTC"};
  }

  static Finished asAliceRun(const std::vector<std::string>& argv) {
    return testsupport::run(asAlice(argv), {.standardError = testsupport::StandardError::separate,
                                            .environment = environment()});
  }

  // The app as the desktop starts it for a link: a first instance that
  // writes its state, then `mossgate URL`, which hands the link to it.
  void startApp(const std::string& link) {
    app_.emplace(asAlice({"/bin/sh", "-c", "exec \"$0\" \"$@\" >>" + (kRun / "app.log").string() + " 2>&1",
                          kApp.string(), "--dump-state=" + kState.string()}),
                 testsupport::ChildOptions{.standardError = testsupport::StandardError::inherited,
                                           .environment = environment()});
    ASSERT_TRUE(eventually([] { return fs::exists(kState); })) << readFile(kRun / "app.log");
    const Finished second = asAliceRun({kApp.string(), link});
    ASSERT_EQ(second.exitStatus, 0) << second.error;
  }

  // The app ended and started again, as a user closes and opens it.
  void restartApp() {
    ASSERT_TRUE(app_);
    (void)::kill(app_->pid(), SIGTERM);
    app_.reset();
    fs::remove(kState);
    startApp("mossgate://open");
  }

  static testsupport::ChildOptions xdotoolOptions() {
    return {.standardError = testsupport::StandardError::separate,
            .environment = std::vector<std::string>{"DISPLAY=" + display, "PATH=/usr/bin:/bin"}};
  }

  // Gives the keyboard to the window whose title matches `title`, as a click would.
  static void focusWindow(const std::string& title) {
    const Finished focused = testsupport::run(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", title, "windowactivate", "--sync"},
        xdotoolOptions());
    ASSERT_EQ(focused.exitStatus, 0) << focused.error;
  }

  // A key pressed as a user presses it (XTEST), in the focused window.
  static void press(const char* key) {
    const Finished pressed = testsupport::run({"/usr/bin/xdotool", "key", "--clearmodifiers", key}, xdotoolOptions());
    ASSERT_EQ(pressed.exitStatus, 0) << pressed.error;
  }

  static json state() {
    const std::string text = readFile(kState);
    return json::parse(text, nullptr, false);
  }

  // Waits for the window to show what `shows` accepts; the last state otherwise.
  json waitFor(const std::function<bool(const json&)>& shows) {
    json last;
    const bool seen = eventually([&] {
      last = state();
      return !last.is_discarded() && shows(last);
    });
    EXPECT_TRUE(seen) << last.dump(2) << "\n" << readFile(kRun / "app.log");
    return last;
  }

  json waitForPhase(const char* phase) {
    return waitFor([phase](const json& shown) { return shown["phase"] == phase; });
  }

  void action(const std::string& name, const std::string& parameter = "[]") {
    const Finished call = asAliceRun({"/usr/bin/gdbus", "call", "--session", "--dest", "app.Mossgate",
                                      "--object-path", "/app/Mossgate", "--method",
                                      "org.freedesktop.Application.ActivateAction", name, parameter, "{}"});
    ASSERT_EQ(call.exitStatus, 0) << name << ": " << call.error;
  }

  // The app's windows as a screen reader reads them over AT-SPI, one node a
  // line: role|name|description|actions|states.
  static std::vector<std::string> accessibleTree() {
    const Finished read = asAliceRun({"/usr/bin/python3", MOSSGATE_ACCESSIBLE_TREE_SCRIPT, "mossgate"});
    EXPECT_EQ(read.exitStatus, 0) << read.error;
    std::vector<std::string> lines;
    std::istringstream in(read.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static json scanJson() {
    const Finished scan = asAliceRun({kMossgatectl.string(), "scan", "--json"});
    EXPECT_EQ(scan.exitStatus, 0) << scan.error;
    return json::parse(scan.output);
  }
};

const json* rowWithId(const json& shown, const std::string& id) {
  for (const auto& row : shown["rows"]) {
    if (row["id"] == id) return &row;
  }
  return nullptr;
}

// Catches a look inside that is not the scan's: parts missing, out of
// order or sized differently from `mossgatectl scan --json`'s, the files
// at a folder's first level not shown together, a project not showing the
// build folders that go; and a dialog that Escape does not close.
TEST_F(AppWindowTest, LookingInsideShowsTheScansOwnParts) {
  startApp("mossgate://open");
  waitForPhase("results");
  const json scan = scanJson();
  const auto expectLines = [](const json& shown, const json& inside) {
    ASSERT_EQ(shown["insideLines"].size(), inside.size()) << shown.dump(1);
    for (size_t i = 0; i < inside.size(); ++i) {
      const json& line = shown["insideLines"][i];
      const std::string path = "~" + inside[i]["path"].get<std::string>().substr(kHome.string().size());
      EXPECT_EQ(line["name"], inside[i]["filesTogether"] ? "Files directly in " + path : path);
      EXPECT_EQ(line["bytes"], inside[i]["bytes"]);
    }
  };
  const json* pip = nullptr;
  for (const auto& target : scan["targets"]) {
    if (target["id"] == "pip-cache") pip = &target;
  }
  ASSERT_NE(pip, nullptr);
  action("look-inside", "[<'pip-cache'>]");
  expectLines(waitFor([](const json& now) { return now["insideRow"] == "pip-cache"; }), (*pip)["inside"]);
  EXPECT_EQ(state()["insideLines"][0]["name"], "~/.cache/pip/http");
  EXPECT_EQ(state()["insideLines"].back()["name"], "Files directly in ~/.cache/pip");

  const json& project = scan["projects"][0];
  action("look-inside", "[<'" + project["path"].get<std::string>() + "'>]");
  expectLines(waitFor([&project](const json& now) { return now["insideRow"] == project["path"]; }), project["inside"]);
  EXPECT_EQ(state()["insideLines"].size(), project["buildFolders"].size());
  focusWindow("^Inside ");
  press("Escape");
  waitFor([](const json& now) { return now["insideRow"] == ""; });
}

// Catches controls a screen reader announces without a name, or not at
// all: every button, switch, toggle, entry and menu of the window, with a
// row open for looking inside, as AT-SPI gives them.
TEST_F(AppWindowTest, AScreenReaderNamesEveryControl) {
  accessible = true;
  startApp("mossgate://open");
  waitForPhase("results");
  // role|name|description|actions|states, for the controls shown, which must have a name fit to read.
  const auto unnamedControls = [](const std::vector<std::string>& tree) {
    static const std::set<std::string> kControls = {"push button", "button", "check box", "toggle button", "entry",
                                                    "list item", "menu item", "radio button", "spin button", "switch"};
    std::vector<std::string> unnamed;
    for (const std::string& line : tree) {
      const size_t start = line.find_first_not_of(' ');
      const size_t bar = line.find('|', start);
      // Not a record (a blank line, or a warning of the reader's): nothing to judge.
      if (start == std::string::npos || bar == std::string::npos) continue;
      const std::string role = line.substr(start, bar - start);
      const std::string name = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
      if (!kControls.contains(role) || line.find("visible") == std::string::npos) continue;
      if (name.empty() || name.find('_') != std::string::npos || name.starts_with("Gtk") || name.starts_with("Adw")) {
        unnamed.push_back(line);
      }
    }
    return unnamed;
  };
  const auto has = [](const std::vector<std::string>& tree, const std::string& text) {
    return std::ranges::any_of(tree, [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  };

  const auto results = accessibleTree();
  EXPECT_EQ(unnamedControls(results), std::vector<std::string>{});
  EXPECT_TRUE(has(results, "check box|Clean pip cache|")) << "the row's switch";
  EXPECT_TRUE(has(results, "push button|Look inside pip cache|")) << "the row's Look Inside";
  EXPECT_TRUE(has(results, "list item|pip cache, ")) << "the row itself, as the focus reaches it";
  EXPECT_TRUE(has(results, "push button|Scan|")) << "the header's Scan";

  action("look-inside", "[<'pip-cache'>]");
  waitFor([](const json& now) { return now["insideRow"] == "pip-cache"; });
  const auto inside = accessibleTree();
  EXPECT_EQ(unnamedControls(inside), std::vector<std::string>{});
  EXPECT_TRUE(has(inside, "|Inside pip cache|")) << "the dialog's title";
  EXPECT_TRUE(has(inside, "label|~/.cache/pip/http|"));

  focusWindow("^Inside ");
  press("Escape");
  waitFor([](const json& now) { return now["insideRow"] == ""; });
  action("clean");
  waitFor([](const json& now) { return !now["confirming"].empty(); });
  const auto confirmation = accessibleTree();
  EXPECT_EQ(unnamedControls(confirmation), std::vector<std::string>{});
  EXPECT_TRUE(has(confirmation, "push button|Clean|")) << "the confirmation's Clean";

  action("preferences");
  waitFor([](const json& now) { return now["preferencesOpen"] == true; });
  EXPECT_EQ(unnamedControls(accessibleTree()), std::vector<std::string>{});
}

// Catches a full disk that the window keeps quiet about, or names as
// "disk I/O error": the history's folder is a full file system when a
// clean ends, and the window says the clean is not in the history because
// the disk is full.
TEST_F(AppWindowTest, AFullDiskIsNamedInTheWindow) {
  helper_.emplace(kHelper, kBootstrap);
  ASSERT_TRUE(helper_->ready());
  const std::string options = "size=256k,mode=0700,uid=" + std::to_string(kAlice);
  ASSERT_EQ(::mount("full", kData.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
  const struct Unmount {
    ~Unmount() { (void)::umount2(kData.c_str(), MNT_DETACH); }
  } unmount;
  const int filler = ::open((kData / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(filler);
  startApp("mossgate://open");
  waitForPhase("results");
  action("clean");
  waitFor([](const json& now) { return !now["confirming"].empty(); });
  action("confirm-clean");
  const json done = waitForPhase("done");
  EXPECT_NE(done["bannerText"].get<std::string>().find("the disk is full"), std::string::npos) << done.dump(1);
}

// Catches a window whose figures are not the companion's: a row missing or
// extra, a size, count, age or default selection different from what
// `mossgatectl scan --json` reports for the same home, a project absent;
// and a footer that sums rows sharing a hard-linked file where a dry run
// of the same selection does not.
TEST_F(AppWindowTest, OpenLinkListsWhatTheScanFinds) {
  // pip's cache shares a file with a toolchain (not selected: the selection
  // frees none of it) and one with npm's cache (selected: freed, once).
  fs::create_directories(kHome / ".cache/pip/wheels");
  fs::create_hard_link(kHome / ".rustup/toolchains/stable/bin/rustc", kHome / ".cache/pip/wheels/rustc");
  fs::create_hard_link(kHome / ".npm/_cacache/index", kHome / ".cache/pip/wheels/index");
  ASSERT_EQ(::chown((kHome / ".cache/pip/wheels").c_str(), kAlice, kAlice), 0);
  startApp("mossgate://open");
  const json shown = waitForPhase("results");
  const json scan = scanJson();
  const Finished dryRun = asAliceRun({kMossgatectl.string(), "clean", "--selected", "--dry-run", "--json"});
  ASSERT_EQ(dryRun.exitStatus, 0) << dryRun.error;
  EXPECT_EQ(shown["selectedBytes"], json::parse(dryRun.output)["bytes"]);
  EXPECT_EQ(shown["selectedBytes"], scan["totals"]["selectedBytes"]);
  size_t expectedRows = 0;
  for (const auto& target : scan["targets"]) {
    if (target["kind"] == "projects") continue;
    ++expectedRows;
    SCOPED_TRACE(target["id"].get<std::string>());
    const json* row = rowWithId(shown, target["id"]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)["bytes"], target["bytes"]);
    EXPECT_EQ((*row)["items"], target["items"]);
    EXPECT_EQ((*row)["selected"], target["selected"]);
    EXPECT_EQ((*row)["quickClean"], target["quickClean"]);
    EXPECT_EQ((*row)["ageDays"], target["ageDays"]);
  }
  ASSERT_FALSE(scan["projects"].empty());
  for (const auto& project : scan["projects"]) {
    ++expectedRows;
    SCOPED_TRACE(project["path"].get<std::string>());
    const json* row = rowWithId(shown, project["path"]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)["group"], "projects");
    EXPECT_EQ((*row)["bytes"], project["bytes"]);
    EXPECT_EQ((*row)["items"], project["items"]);
    EXPECT_EQ((*row)["ageDays"], project["ageDays"]);
    EXPECT_EQ((*row)["selected"], project["selected"]);
  }
  EXPECT_EQ(shown["rows"].size(), expectedRows);
}

// Catches a clean that ignores an unticked row, removes what was never
// chosen, hides a failure, forgets the history or leaves the widget's
// snapshot stale: one helper target and one project unticked, the rest of
// the default selection cleaned through the real helper and as alice.
TEST_F(AppWindowTest, CleanRemovesWhatIsTickedAndRecordsIt) {
  helper_.emplace(kHelper, kBootstrap);
  ASSERT_TRUE(helper_->ready());
  startApp("mossgate://open");
  waitForPhase("results");
  const std::string snapshotBefore = asAliceRun({kMossgatectl.string(), "snapshot", "show"}).output;
  const std::string keptProject = (kHome / "code/web-stale").string();
  action("select", "[<('pip-cache', false)>]");
  action("select", "[<('" + keptProject + "', false)>]");
  waitFor([&](const json& shown) {
    const json* row = rowWithId(shown, keptProject);
    return row != nullptr && (*row)["selected"] == false;
  });
  action("clean");
  const json confirming = waitFor([](const json& shown) { return !shown["confirming"].empty(); });
  const auto& ids = confirming["confirming"];
  EXPECT_EQ(std::ranges::count(ids, json("pip-cache")), 0);
  EXPECT_EQ(std::ranges::count(ids, json(keptProject)), 0);
  EXPECT_EQ(std::ranges::count(ids, json("jetbrains-caches")), 1);
  action("confirm-clean");
  const json done = waitForPhase("done");
  EXPECT_GT(done["freedBytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(done["banner"], "none");
  // The home's disk: more free after the clean than before it.
  ASSERT_TRUE(done["diskAvailable"].is_number() && done["diskAvailableBefore"].is_number()) << done.dump(1);
  EXPECT_GT(done["diskAvailable"].get<std::int64_t>(), done["diskAvailableBefore"].get<std::int64_t>());
  struct statfs space {};
  ASSERT_EQ(::statfs(kHome.c_str(), &space), 0);
  EXPECT_EQ(done["diskTotal"].get<std::int64_t>(), static_cast<std::int64_t>(space.f_blocks * space.f_bsize));
  // What was unticked stays so after the clean, and at the next start.
  ASSERT_NE(rowWithId(done, "pip-cache"), nullptr);
  EXPECT_EQ((*rowWithId(done, "pip-cache"))["selected"], false);

  const struct {
    const char* path;
    bool kept;
  } cases[] = {
      {".cache/pip/http", true},                       // unticked, the helper's
      {"code/web-stale/node_modules", true},           // unticked, alice's own
      {"code/web-recent/node_modules", true},          // never selected
      {".rustup/toolchains/stable", true},             // toolchains are not selected by default
      {"Documents/precious.txt", true},
      {".cache/JetBrains", false},                     // ticked, the helper's
      {"code/python-stale/.venv", false},              // ticked, alice's own
      {"code/rust-stale/target/root-owned/lib.rlib", true},  // root's: a failure, not a reason to ask root
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.path);
    const fs::path path = kHome / expected.path;
    const bool present = fs::exists(fs::symlink_status(path)) && (!fs::is_directory(path) || !fs::is_empty(path));
    EXPECT_EQ(present, expected.kept);
  }
  bool rootsFolderReported = false;
  for (const auto& failure : done["failures"]) {
    rootsFolderReported |= failure["path"].get<std::string>().find("rust-stale/target") != std::string::npos;
  }
  EXPECT_TRUE(rootsFolderReported) << done["failures"].dump();

  action("history");
  waitFor([](const json& shown) { return shown["historyCleans"] == 1; });
  EXPECT_NE(asAliceRun({kMossgatectl.string(), "snapshot", "show"}).output, snapshotBefore);

  restartApp();
  const json again = waitForPhase("results");
  ASSERT_NE(rowWithId(again, "pip-cache"), nullptr);
  EXPECT_EQ((*rowWithId(again, "pip-cache"))["selected"], false);
}

// Catches a footer or a confirmation that speaks of what the search shows
// rather than of what a clean takes: with a filter on, the footer gives the
// whole selection and says how many selected rows it hides; the confirmation
// lists every row, the Trash first, each project with the folders that go,
// and the unreadable folder a cache holds, which would otherwise go unseen.
TEST_F(AppWindowTest, SelectionIsShownWholeWhateverTheFilter) {
  startApp("mossgate://open");
  const json before = waitForPhase("results");
  const std::int64_t selected = before["selectedBytes"];
  ASSERT_GT(selected, 0);
  EXPECT_EQ(before["hiddenSelected"], 0);
  action("select", "[<('trash', true)>]");
  const json ticked = waitFor([](const json& shown) {
    const json* trash = rowWithId(shown, "trash");
    return trash != nullptr && (*trash)["selected"] == true;
  });
  const std::int64_t withTrash = ticked["selectedBytes"];
  EXPECT_EQ(withTrash, selected + (*rowWithId(ticked, "trash"))["bytes"].get<std::int64_t>());

  action("filter", "[<'cargo'>]");
  const json filtered = waitFor([](const json& shown) { return shown["hiddenSelected"].get<int>() > 0; });
  EXPECT_EQ(filtered["selectedBytes"], withTrash);
  EXPECT_NE(filtered["summary"].get<std::string>().find("hidden by the filter"), std::string::npos)
      << filtered["summary"];
  EXPECT_EQ(rowWithId(filtered, "trash"), nullptr);  // hidden, still selected

  action("clean");
  const json confirming = waitFor([](const json& shown) { return !shown["confirming"].empty(); });
  const auto& lines = confirming["confirmingLines"];
  EXPECT_EQ(lines.size(), confirming["confirming"].size());
  ASSERT_GE(confirming["confirmingLost"].get<int>(), 1);
  EXPECT_EQ(lines[0].get<std::string>().rfind("Trash", 0), 0u) << lines.dump(1);
  bool projectNamesFolders = false;
  for (const auto& line : lines) {
    projectNamesFolders |= line.get<std::string>().find("~/code/web-stale: .next, dist, node_modules") != std::string::npos;
  }
  EXPECT_TRUE(projectNamesFolders) << lines.dump(1);
  EXPECT_EQ(confirming["confirmingUnreadable"], json::array({"~/.cache/thumbnails/locked"}));
}

// Catches a clean that half failed shown as a success: with no helper, its
// items are named on the done page with the reason, the history records
// them, and the banner goes by itself once the helper is there.
TEST_F(AppWindowTest, MissingHelperIsAFailureAndItsBannerFollowsTheHelper) {
  startApp("mossgate://open");
  waitForPhase("results");
  action("clean");
  waitFor([](const json& shown) { return !shown["confirming"].empty(); });
  action("confirm-clean");
  const json done = waitForPhase("done");
  EXPECT_EQ(done["banner"], "missing");
  EXPECT_EQ(done["cleanComplete"], false);
  bool helperItemNamed = false;
  for (const auto& failure : done["failures"]) {
    helperItemNamed |= failure["path"] == (kHome / ".cache/JetBrains").string() &&
                       failure["reason"].get<std::string>().find("helper") != std::string::npos;
  }
  EXPECT_TRUE(helperItemNamed) << done["failures"].dump(1);
  const json history = json::parse(asAliceRun({kMossgatectl.string(), "history", "--json"}).output);
  ASSERT_EQ(history["cleans"].size(), 1u);
  EXPECT_FALSE(history["cleans"][0]["failures"].empty()) << history.dump(1);

  helper_.emplace(kHelper, kBootstrap);
  ASSERT_TRUE(helper_->ready());
  waitFor([](const json& shown) { return shown["banner"] == "none"; });
}

// Catches a quick clean from the widget's button that would offer more or
// less than the quick clean holds: the confirmation lists exactly the
// targets `mossgatectl scan --json` marks for it (with something in them).
TEST_F(AppWindowTest, QuickCleanLinkConfirmsExactlyTheQuickCleanTargets) {
  startApp("mossgate://quickclean");
  const json confirming = waitFor([](const json& shown) { return !shown["confirming"].empty(); });
  std::vector<std::string> expected;
  const json scan = scanJson();
  for (const auto& target : scan["targets"]) {
    if (target["quickClean"] == true && target["items"].get<std::int64_t>() > 0) expected.push_back(target["id"]);
  }
  std::vector<std::string> listed = confirming["confirming"];
  std::ranges::sort(expected);
  std::ranges::sort(listed);
  EXPECT_EQ(listed, expected);
}

// A helper that tells every client it is busy, as the real one does past a user's cap.
class BusyHelper {
 public:
  BusyHelper() {
    const std::string path = (kBootstrap / "app.Mossgate.Helper").string();
    if (xpc::createListeningSocket(path, socket_)) return;
    ::chmod(path.c_str(), 0666);
    server_ = std::jthread([this](std::stop_token stop) {
      const auto busy = xpc::encodeMessage({{"busy", true}});
      while (!stop.stop_requested()) {
        const posix::UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client) (void)xpc::sendPacket(client.get(), *busy);
      }
    });
  }
  ~BusyHelper() {
    server_.request_stop();
    (void)::shutdown(socket_.get(), SHUT_RDWR);
  }
  BusyHelper(const BusyHelper&) = delete;
  BusyHelper& operator=(const BusyHelper&) = delete;

 private:
  posix::UniqueFd socket_;
  std::jthread server_;
};

// Catches a helper that cannot be asked turning into a crash, a silent
// failure or the wrong advice: a busy helper gives the retry banner, and the
// retry cleans once the helper is free; a missing one says how to start it.
TEST_F(AppWindowTest, BusyAndMissingHelperShowTheirBanners) {
  startApp("mossgate://open");
  waitForPhase("results");
  action("clean");
  waitFor([](const json& shown) { return !shown["confirming"].empty(); });
  action("confirm-clean");
  EXPECT_EQ(waitForPhase("done")["banner"], "missing");

  {
    const BusyHelper busy;
    action("clean");
    waitFor([](const json& shown) { return !shown["confirming"].empty(); });
    action("confirm-clean");
    waitFor([](const json& shown) { return shown["phase"] == "done" && shown["banner"] == "busy"; });
    EXPECT_TRUE(fs::exists(kHome / ".cache/JetBrains"));
  }
  fs::remove(kBootstrap / "app.Mossgate.Helper");
  helper_.emplace(kHelper, kBootstrap);
  ASSERT_TRUE(helper_->ready());
  action("retry");
  waitFor([](const json& shown) { return shown["phase"] == "done" && shown["banner"] == "none"; });
  EXPECT_TRUE(!fs::exists(kHome / ".cache/JetBrains") || fs::is_empty(kHome / ".cache/JetBrains"));
}

// Catches GTK's OpenGL renderer left to draw on a software rasteriser
// (Xvfb's GLX is Mesa's llvmpipe), where it made a scan take minutes: the
// app draws with cairo there by itself, and its scan is shown in a time
// of the order of the command line's (the benchmark holds the tight ratio).
TEST_F(AppWindowTest, SoftwareRasteriserGetsCairo) {
  chooseRenderer = true;
  const auto started = Clock::now();
  (void)scanJson();
  const auto commandLine = Clock::now() - started;
  startApp("mossgate://open");
  const json shown = waitForPhase("results");
  EXPECT_EQ(shown["renderer"], "GskCairoRenderer");
  const auto window = std::chrono::microseconds(shown["scanShownAt"].get<std::int64_t>() -
                                                shown["scanStartedAt"].get<std::int64_t>());
  EXPECT_LT(window, 10 * commandLine + std::chrono::seconds(5));
}

// Catches a secondary window that keyboard users cannot close: History and
// Preferences each close on Escape and on Ctrl+W, pressed as a user presses
// them (XTEST keys to the focused window).
TEST_F(AppWindowTest, EscapeAndControlWCloseSecondaryWindows) {
  startApp("mossgate://open");
  waitForPhase("results");
  const struct {
    const char* action;
    const char* title;
    bool (*open)(const json&);
  } windows[] = {
      {"history", "^History$", [](const json& shown) { return shown["historyCleans"].get<int>() >= 0; }},
      {"preferences", "^Preferences$", [](const json& shown) { return shown["preferencesOpen"].get<bool>(); }},
  };
  for (const auto& window : windows) {
    for (const char* key : {"Escape", "ctrl+w"}) {
      SCOPED_TRACE(std::string(window.action) + " " + key);
      action(window.action);
      waitFor(window.open);
      focusWindow(window.title);
      press(key);
      waitFor([&window](const json& shown) { return !window.open(shown); });
    }
  }
  EXPECT_TRUE(app_.has_value());
  EXPECT_EQ(state()["phase"], "results");  // the main window stays
}

// Catches a list that keyboard users cannot choose in: Tab reaches a row's
// switch, the arrow keys go from row to row, and Space flips the focused
// row, all pressed as a user presses them (XTEST keys).
TEST_F(AppWindowTest, KeyboardReachesEveryRowAndSpaceFlipsIt) {
  startApp("mossgate://open");
  waitForPhase("results");
  focusWindow("^Mossgate$");
  json shown;
  for (int tabs = 0; tabs < 12 && (shown.is_null() || shown["focusedRow"] == ""); ++tabs) {
    const int moves = state()["focusMoves"];
    press("Tab");
    shown = waitFor([moves](const json& now) { return now["focusMoves"].get<int>() > moves; });
  }
  ASSERT_NE(shown["focusedRow"], "") << "Tab never reached a row";
  // First the row's Look Inside: Enter opens it, Escape closes it.
  EXPECT_EQ(shown["focus"], "GtkButton");
  press("Return");
  waitFor([&shown](const json& now) { return now["insideRow"] == shown["focusedRow"]; });
  press("Escape");
  waitFor([](const json& now) { return now["insideRow"] == ""; });
  focusWindow("^Mossgate$");
  const int movesBefore = state()["focusMoves"];
  press("Tab");
  shown = waitFor([movesBefore](const json& now) { return now["focusMoves"].get<int>() > movesBefore; });
  EXPECT_EQ(shown["focus"], "GtkSwitch");
  const auto selectedOf = [](const json& now, const std::string& id) {
    const json* row = rowWithId(now, id);
    return row != nullptr && (*row)["selected"].get<bool>();
  };
  const auto flipsWithSpace = [&](const std::string& id) {
    const bool was = selectedOf(state(), id);
    press("space");
    waitFor([&](const json& now) { return selectedOf(now, id) != was; });
  };
  flipsWithSpace(shown["focusedRow"]);

  std::set<std::string> visited{shown["focusedRow"].get<std::string>()};
  for (int down = 0; down < 3; ++down) {
    const int moves = state()["focusMoves"];
    press("Down");
    const json now = waitFor([moves](const json& later) { return later["focusMoves"].get<int>() > moves; });
    visited.insert(now["focusedRow"].get<std::string>());
  }
  EXPECT_EQ(visited.size(), 4u);
  flipsWithSpace(state()["focusedRow"]);
}

// Catches another system's folders offered on Linux: Preferences give a
// quick-clean switch to macOS's caches only in a home that has them.
TEST_F(AppWindowTest, PreferencesOfferAnotherSystemsFoldersOnlyWhereTheyExist) {
  startApp("mossgate://open");
  waitForPhase("results");
  for (const bool macFolders : {false, true}) {
    SCOPED_TRACE(macFolders ? "with ~/Library/Caches" : "a Linux home");
    if (macFolders) {
      fs::create_directories(kHome / "Library/Caches");
      ASSERT_EQ(::chown((kHome / "Library").c_str(), kAlice, kAlice), 0);
    }
    action("preferences");
    const json shown = waitFor([](const json& now) { return now["preferencesOpen"].get<bool>(); });
    const std::vector<std::string> offered = shown["preferencesQuickClean"];
    EXPECT_NE(std::ranges::find(offered, "pip-cache"), offered.end());
    EXPECT_EQ(std::ranges::find(offered, "macos-caches") != offered.end(), macFolders);
    EXPECT_EQ(std::ranges::find(offered, "xcode-derived-data"), offered.end());
    focusWindow("^Preferences$");
    press("Escape");
    waitFor([](const json& now) { return !now["preferencesOpen"].get<bool>(); });
  }
}

// Catches a cache cleaned from under the program that holds it open: with a
// JetBrains IDE running, the confirmation says so, and cleaning without
// its caches leaves them while the rest goes.
TEST_F(AppWindowTest, RunningProgramsCachesCanBeSkipped) {
  helper_.emplace(kHelper, kBootstrap);
  ASSERT_TRUE(helper_->ready());
  const fs::path launcher = kRun / "pycharm";
  fs::copy_file("/bin/sleep", launcher);
  std::optional<testsupport::Started> ide;
  ide.emplace(asAlice({launcher.string(), "120"}));
  startApp("mossgate://open");
  waitForPhase("results");
  action("clean");
  const json confirming = waitFor([](const json& shown) { return !shown["confirming"].empty(); });
  EXPECT_EQ(confirming["confirmingRunning"], json::array({"JetBrains IDE"}));
  action("confirm-clean-skipping-running");
  waitForPhase("done");
  EXPECT_TRUE(fs::exists(kHome / ".cache/JetBrains") && !fs::is_empty(kHome / ".cache/JetBrains"));
  EXPECT_FALSE(fs::exists(kHome / ".cache/pip/http"));
  (void)::kill(ide->pid(), SIGKILL);
}

// Catches an exclusion made in the app that the app or the command line
// forgets: a target and a project excluded leave the list and the command
// line's scan, companion.conf names them (the project as "~/..."), and a
// target let back in is listed again.
TEST_F(AppWindowTest, ExcludedRowsLeaveEveryScanUntilLetBackIn) {
  startApp("mossgate://open");
  waitForPhase("results");
  const std::string project = (kHome / "code/web-stale").string();
  action("exclude", "[<'pip-cache'>]");
  action("exclude", "[<'" + project + "'>]");
  waitFor([&project](const json& shown) {
    return shown["phase"] == "results" && rowWithId(shown, "pip-cache") == nullptr &&
           rowWithId(shown, project) == nullptr && rowWithId(shown, "jetbrains-caches") != nullptr;
  });
  const json scan = scanJson();
  for (const auto& target : scan["targets"]) EXPECT_NE(target["id"], "pip-cache");
  for (const auto& found : scan["projects"]) EXPECT_NE(found["path"], project);
  const std::string settings = readFile(kConfig / "mossgate/companion.conf");
  EXPECT_NE(settings.find("~/code/web-stale"), std::string::npos) << settings;

  action("include", "[<'pip-cache'>]");
  waitFor([](const json& shown) { return shown["phase"] == "results" && rowWithId(shown, "pip-cache") != nullptr; });
}

}  // namespace
