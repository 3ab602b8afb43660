// mossgatectl's scan, clean, history and open-url as real processes, run as
// alice in a private root, on the shared developer home (see
// developer_home.h). Cleans go through the real helper where its allowlist
// applies and are done by mossgatectl itself, as alice, elsewhere (needs root).

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/companion/developer_home.h"
#include "tests/helper/removal/private_accounts.h"
#include "tests/helper/service/service_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"
#include "widget/format/figure_format.h"
#include "widget/store/snapshot_store.h"

namespace {

namespace fs = std::filesystem;
using companiontest::kHome;
using companiontest::kPage;
using testsupport::Finished;
using testsupport::StandardError;
using nlohmann::json;

const fs::path kMossgatectl = MOSSGATECTL_PATH;
const fs::path kHelper = MOSSGATE_HELPER_PATH;
const fs::path kWidgetHost = MOSSGATE_WIDGET_HOST_PATH;
const fs::path kBootstrap = "/run/companion-test";
// Alice's settings, history and widget store live off the home's tmpfs, so
// that statfs on the home sees only what a clean removes.
const fs::path kConfig = "/run/alice/config";
const fs::path kData = "/run/alice/data";
constexpr uid_t kAlice = testsupport::kAlice;  // home /Users/alice in the private passwd

std::vector<std::string> environment() {
  return {"HOME=" + kHome.string(),
          "XDG_CONFIG_HOME=" + kConfig.string(),
          "XDG_DATA_HOME=" + kData.string(),
          "MOSSGATE_BOOTSTRAP_DIR=" + kBootstrap.string(),
          "PATH=/usr/bin:/bin",
          "LANG=C.UTF-8",
          "TZ=UTC"};
}

// mossgatectl as alice, with her environment (`extra` settings replace its own).
Finished mossgatectl(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {}) {
  const std::string id = std::to_string(kAlice);
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                   kMossgatectl.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> settings = environment();
  for (const std::string& setting : extra) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(settings, [&name](const std::string& old) { return old.starts_with(name); });
    settings.push_back(setting);
  }
  return testsupport::run(argv, {.standardError = StandardError::separate, .environment = settings});
}

const json* withKey(const json& list, const char* key, const std::string& value) {
  for (const auto& entry : list) {
    if (entry[key] == value) return &entry;
  }
  return nullptr;
}

std::string home(const char* relative) { return (kHome / relative).string(); }

class CompanionProcessTest : public ::testing::Test {
 protected:
  // The helper judges a caller by its passwd entry, as it would on a real machine.
  testsupport::PrivateAccounts accounts_;
  std::optional<companiontest::DeveloperHome> home_;

  void SetUp() override {
    ASSERT_TRUE(accounts_.mounted());
    home_.emplace();
    ASSERT_TRUE(home_->ready());
    for (const fs::path& directory : {kConfig, kData}) {
      fs::create_directories(directory);
      ASSERT_EQ(::chown(directory.c_str(), kAlice, kAlice), 0);
    }
  }

  void TearDown() override {
    home_.reset();
    fs::remove_all("/run/alice");
    fs::remove_all("/Users");
  }
};

// Catches a wrong figure or a wrong default: a link followed out of a cache,
// a hard link counted though its other link stays in ~/Documents, or twice
// though both lie inside; a mount crossed; a build folder without its marker
// taken, a nested node_modules counted twice; a recent project selected, a
// stale one not; a row for a location the home lacks; toolchains or the
// trash selected.
TEST_F(CompanionProcessTest, ScanFindsEachTargetAndProject) {
  const Finished scan = mossgatectl({"scan", "--json"});
  ASSERT_EQ(scan.exitStatus, 0) << scan.error;
  EXPECT_EQ(scan.error, "");  // no progress line when stderr is not a terminal
  const json document = json::parse(scan.output);
  struct statfs space {};
  ASSERT_EQ(::statfs(kHome.c_str(), &space), 0);
  EXPECT_EQ(document["disk"]["availableBytes"].get<std::int64_t>(),
            static_cast<std::int64_t>(space.f_bavail * space.f_bsize));
  EXPECT_EQ(document["disk"]["totalBytes"].get<std::int64_t>(),
            static_cast<std::int64_t>(space.f_blocks * space.f_bsize));

  const struct {
    const char* id;
    std::int64_t pages;
    bool selected;
    bool quick;
  } targets[] = {
      {"pip-cache", 16, true, true},        {"go-build-cache", 4, true, true},
      {"jetbrains-caches", 1, true, false}, {"playwright-browsers", 8, false, false},
      {"thumbnails", 1, true, true},        {"other-caches", 1, true, false},
      {"npm-cache", 2, true, true},         {"npx-cache", 1, true, true},
      {"cargo-sources", 1, true, true},     {"cargo-archives", 1, true, false},
      {"go-modules", 2, true, false},       {"vscode-cache", 1, true, true},
      {"rustup-toolchains", 3, false, false}, {"trash", 5, false, false},
      {"projects", 24, true, false},
  };
  for (const auto& expected : targets) {
    SCOPED_TRACE(expected.id);
    const json* target = withKey(document["targets"], "id", expected.id);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ((*target)["bytes"].get<std::int64_t>(), expected.pages * kPage);
    EXPECT_EQ((*target)["selected"], expected.selected);
    EXPECT_EQ((*target)["quickClean"], expected.quick);
  }
  // Only what this home has: no macOS rows, no empty locations.
  EXPECT_EQ(document["targets"].size(), std::size(targets));

  const struct {
    const char* project;
    std::int64_t pages;
    bool selected;
    std::vector<std::string> folders;
  } projects[] = {
      {"code/web-stale", 6, true, {".next", "dist", "node_modules"}},
      {"code/web-recent", 2, false, {"node_modules"}},
      {"code/rust-stale", 5, true, {"target"}},
      {"code/rust-recent", 1, false, {"target"}},
      {"code/python-stale", 6, true, {".mypy_cache", ".pytest_cache", ".tox", ".venv", "pkg/__pycache__"}},
      {"code/gradle-stale", 2, true, {".gradle", "build"}},
      {"code/cmake-stale", 2, true, {"out"}},
  };
  for (const auto& expected : projects) {
    SCOPED_TRACE(expected.project);
    const json* project = withKey(document["projects"], "path", home(expected.project));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ((*project)["bytes"].get<std::int64_t>(), expected.pages * kPage);
    EXPECT_EQ((*project)["selected"], expected.selected);
    EXPECT_EQ((*project)["ageDays"].get<int>() >= 90, expected.selected);
    std::vector<std::string> folders;
    for (const auto& folder : (*project)["buildFolders"]) {
      folders.push_back(folder["path"].get<std::string>().substr(home(expected.project).size() + 1));
    }
    EXPECT_EQ(folders, expected.folders);
  }
  EXPECT_EQ(document["projects"].size(), std::size(projects));

  const json* thumbnails = withKey(document["targets"], "id", "thumbnails");
  ASSERT_NE(thumbnails, nullptr);
  EXPECT_EQ((*thumbnails)["unreadableDirectories"], json::array({home(".cache/thumbnails/locked")}));
  EXPECT_EQ(document["totals"]["selectedBytes"].get<std::int64_t>(), (16 + 4 + 1 + 1 + 1 + 2 + 1 + 1 + 1 + 2 + 1 + 21) * kPage);

  // And the readable table says the same, with the ids.
  const Finished table = mossgatectl({"scan"});
  ASSERT_EQ(table.exitStatus, 0) << table.error;
  for (const char* shown : {"go-build-cache", "~/.cache/go-build", "~/code/python-stale", "90 days",
                            "/Users/alice/.cache/thumbnails/locked"}) {
    EXPECT_NE(table.output.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(table.output.find("Zero"), std::string::npos);
}

class CompanionCleanTest : public CompanionProcessTest {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(kBootstrap);
    ::setenv("MOSSGATE_BOOTSTRAP_DIR", kBootstrap.c_str(), 1);
    helper_ = new servicetest::RunningHelper(kHelper, kBootstrap);
  }
  static void TearDownTestSuite() {
    delete helper_;
    helper_ = nullptr;
    fs::remove_all(kBootstrap);
  }
  static servicetest::RunningHelper* helper_;
};
servicetest::RunningHelper* CompanionCleanTest::helper_ = nullptr;

// What must outlive every clean: the file a cache links to, the other link
// of a hard-link group, the credentials, the mounted project, the sources.
const char* const kPrecious[] = {
    "Documents/precious.txt",  "Documents/notes.db",        ".cargo/credentials.toml",
    "code/web-stale/src/app.ts", "code/web-stale/mounted/node_modules/z/index.js", "code/rust-stale/Cargo.toml",
    "code/loose/dist/x",       "code/notes/target/x",
};

// Catches a clean that removes more or less than it chose: each way of
// choosing (quick, selected, --only ids, projects), through the helper and
// in-process, checked on disk; root's folder inside a project is a failure
// line for alice, never a reason to ask root.
TEST_F(CompanionCleanTest, EachCleanRemovesWhatItChoseAndNothingElse) {
  ASSERT_TRUE(helper_->ready());
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  } cases[] = {
      {"quick",
       {"--quick"},
       0,
       {".cache/pip", ".cache/go-build", ".npm/_cacache", ".npm/_npx", ".cargo/registry/src", ".config/Code/Cache",
        ".cache/thumbnails"},
       {".cache/JetBrains", ".cache/ms-playwright", ".cache/fontconfig", ".cargo/registry/cache", "go/pkg/mod",
        ".rustup/toolchains/stable", "code/web-stale/node_modules", ".local/share/Trash/files/old.txt"}},
      {"selected",
       {"--selected"},
       1,  // root's folder in rust-stale/target stays
       {".cache/pip", ".cache/JetBrains", ".cache/fontconfig", ".cargo/registry/cache", "go/pkg/mod",
        "code/web-stale/node_modules", "code/web-stale/.next", "code/python-stale/.venv",
        "code/python-stale/pkg/__pycache__", "code/gradle-stale/build", "code/cmake-stale/out",
        "code/rust-stale/target/debug"},
       {".cache/ms-playwright", ".rustup/toolchains/stable", "code/web-recent/node_modules",
        "code/rust-recent/target", "code/rust-stale/target/root-owned/lib.rlib", ".local/share/Trash/files/old.txt",
        "code/python-stale/pyproject.toml", "code/gradle-stale/build.gradle"}},
      {"only ids",
       {"--only", "trash", "jetbrains-caches"},
       0,
       {".local/share/Trash/files/old.txt", ".local/share/Trash/info/old.txt.trashinfo",
        ".local/share/Trash/files/folder", ".local/share/Trash/info/folder.trashinfo",
        ".local/share/Trash/info/ghost.trashinfo", ".cache/JetBrains"},
       {".cache/pip", ".local/share/Trash/files", ".local/share/Trash/info", "code/web-stale/node_modules"}},
      {"one project by its id, whatever its age",
       {"--only", home("code/web-recent")},
       0,
       {"code/web-recent/node_modules"},
       {"code/web-recent/package.json", "code/web-stale/node_modules", "code/rust-recent/target/debug/app",
        ".cache/pip"}},
      {"projects",
       {"--only", "projects"},
       1,
       {"code/web-stale/node_modules", "code/web-stale/dist", "code/python-stale/.tox",
        "code/gradle-stale/.gradle", "code/rust-stale/target/debug"},
       {"code/web-recent/node_modules", "code/rust-recent/target/debug/app",
        "code/rust-stale/target/root-owned/lib.rlib", ".cache/pip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!home_) {
      home_.emplace();
      ASSERT_TRUE(home_->ready());
    }
    std::vector<std::string> arguments = {"clean", "--yes", "--json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Finished clean = mossgatectl(arguments);
    EXPECT_EQ(clean.exitStatus, c.exitStatus) << clean.output << clean.error;
    const json reply = json::parse(clean.output, nullptr, false);
    ASSERT_FALSE(reply.is_discarded()) << clean.output;
    EXPECT_EQ(reply["rejected"], json::array());
    for (const char* path : c.gone) EXPECT_FALSE(testsupport::entryExists(kHome / path)) << path;
    for (const char* path : c.kept) EXPECT_TRUE(testsupport::entryExists(kHome / path)) << path;
    for (const char* path : kPrecious) EXPECT_TRUE(testsupport::entryExists(kHome / path)) << path;
    if (c.exitStatus == 1) {
      ASSERT_EQ(reply["failures"].size(), 1u) << reply.dump(1);
      EXPECT_EQ(reply["failures"][0]["path"], home("code/rust-stale/target"));
    }
    home_.reset();
  }
}

std::int64_t totalBytes(const fs::path& path) {
  struct statfs space {};
  EXPECT_EQ(::statfs(path.c_str(), &space), 0);
  return static_cast<std::int64_t>(space.f_blocks) * static_cast<std::int64_t>(space.f_bsize);
}

std::int64_t usedBytes(const fs::path& path) {
  struct statfs space {};
  EXPECT_EQ(::statfs(path.c_str(), &space), 0);
  return static_cast<std::int64_t>(space.f_blocks - space.f_bfree) * static_cast<std::int64_t>(space.f_bsize);
}

// Catches freed bytes that the disk never got back: a hard link whose other
// link stays, counted as freed; one whose links all go, counted twice; a
// trash record forgotten; root's file that stays, counted as gone. The figure
// must equal what statfs saw, and so must the history.
TEST_F(CompanionCleanTest, FreedBytesAreWhatTheFileSystemGotBack) {
  ASSERT_TRUE(helper_->ready());
  const std::int64_t before = usedBytes(kHome);
  const Finished clean =
      mossgatectl({"clean", "--yes", "--json", "--only", "go-build-cache", "jetbrains-caches", "trash", "projects"});
  const std::int64_t after = usedBytes(kHome);
  ASSERT_EQ(clean.exitStatus, 1) << clean.output << clean.error;  // root's folder stays
  const json reply = json::parse(clean.output);
  EXPECT_EQ(reply["freedBytes"].get<std::int64_t>(), before - after);
  EXPECT_EQ(before - after, (4 + 1 + 5 + 21 - 1) * kPage);
  // The home's disk, told before and after: what statfs saw.
  EXPECT_EQ(reply["disk"]["availableBytesAfter"].get<std::int64_t>() -
                reply["disk"]["availableBytesBefore"].get<std::int64_t>(),
            before - after);
  EXPECT_EQ(reply["disk"]["totalBytes"].get<std::int64_t>(), totalBytes(kHome));
  const json history = json::parse(mossgatectl({"history", "--json"}).output);
  ASSERT_EQ(history["cleans"].size(), 1u);
  EXPECT_EQ(history["cleans"][0]["freedBytes"].get<std::int64_t>(), before - after);
  EXPECT_TRUE(testsupport::entryExists(kHome / "Documents/notes.db"));
}

// Catches one exit rule for dry runs and another for real ones, a missing
// path passed over, and a dry run that prints nothing with --json.
TEST_F(CompanionCleanTest, ExitStatusAndJsonForDryAndRealRuns) {
  ASSERT_TRUE(helper_->ready());
  const std::string accepted = home(".cache/fontconfig");
  const std::string refused = home(".cargo/credentials.toml");
  const std::string missing = home(".cache/not-there");
  const struct {
    std::vector<std::string> paths;
    int exitStatus;
    size_t items;
    size_t notOffered;
    size_t missing;
  } cases[] = {
      {{accepted}, 0, 1, 0, 0},
      {{accepted, refused}, 1, 1, 1, 0},
      {{accepted, missing}, 1, 1, 0, 1},
      {{missing}, 1, 0, 0, 1},
  };
  for (const bool dryRun : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << (dryRun ? "dry " : "real ") << c.paths.size() << " " << c.exitStatus
                                        << " " << c.missing);
      if (!home_) {
        home_.emplace();
        ASSERT_TRUE(home_->ready());
      }
      std::vector<std::string> arguments = {"clean", "--json", dryRun ? "--dry-run" : "-y"};
      arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
      const Finished clean = mossgatectl(arguments);
      EXPECT_EQ(clean.exitStatus, c.exitStatus) << clean.output << clean.error;
      const json reply = json::parse(clean.output, nullptr, false);
      ASSERT_FALSE(reply.is_discarded()) << clean.output;
      EXPECT_EQ(reply["dryRun"], dryRun);
      EXPECT_EQ(reply["notOffered"].size(), c.notOffered);
      EXPECT_EQ(reply["missing"].size(), c.missing);
      if (c.missing > 0) {
        EXPECT_NE(clean.error.find(missing), std::string::npos) << clean.error;
      }
      if (c.notOffered > 0) {
        EXPECT_NE(clean.error.find(refused), std::string::npos) << clean.error;
      }
      if (dryRun) {
        EXPECT_EQ(reply["items"].size(), c.items);
        EXPECT_EQ(testsupport::entryExists(accepted), true);
      } else {
        EXPECT_EQ(reply["items"].get<size_t>(), c.items);
        EXPECT_EQ(testsupport::entryExists(accepted), c.items == 0);
      }
      EXPECT_TRUE(testsupport::entryExists(refused));
      home_.reset();
    }
  }
}

// Catches a clean that frees something else than it says, hides the
// unreadable folder its figure leaves out, forgets the history, or leaves
// the widget with old figures or a form it cannot decode.
TEST_F(CompanionCleanTest, QuickCleanIsRecordedAndShown) {
  ASSERT_TRUE(helper_->ready());
  const json unreadable = json::array({home(".cache/thumbnails/locked")});
  const json plan = json::parse(mossgatectl({"clean", "--quick", "--dry-run", "--json"}).output);
  const std::int64_t quickBytes = plan["bytes"];
  ASSERT_EQ(quickBytes, (16 + 4 + 1 + 2 + 1 + 1 + 1) * kPage);
  EXPECT_EQ(plan["unreadableDirectories"], unreadable);

  const Finished clean = mossgatectl({"clean", "--quick", "--yes", "--json"});
  ASSERT_EQ(clean.exitStatus, 0) << clean.output << clean.error;
  const json result = json::parse(clean.output);
  EXPECT_EQ(result["freedBytes"].get<std::int64_t>(), quickBytes);
  EXPECT_EQ(result["unreadableDirectories"], unreadable);

  const Finished history = mossgatectl({"history"});
  ASSERT_EQ(history.exitStatus, 0) << history.error;
  EXPECT_NE(history.output.find("1 clean freed"), std::string::npos) << history.output;

  // The widget's own reader decodes the snapshot that the clean left.
  ::setenv("XDG_CONFIG_HOME", kConfig.c_str(), 1);
  const auto snapshot = mossgate::loadSnapshot();
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->quickCleanBytes, 0);
  EXPECT_EQ(snapshot->allTimeFreedBytes, quickBytes);
  ASSERT_EQ(snapshot->days.size(), 30u);
  EXPECT_EQ(snapshot->days.back().bytes, quickBytes);

  // With nothing left to quick-clean, the medium widget shows the all-time figure.
  auto hostEnvironment = environment();
  hostEnvironment.push_back("LSAN_OPTIONS=detect_leaks=0");
  const Finished tree = testsupport::run({kWidgetHost.string(), "tree", "--family", "medium", "--entry", "timeline"},
                                         {.standardError = StandardError::separate, .environment = hostEnvironment});
  ASSERT_EQ(tree.exitStatus, 0) << tree.error;
  EXPECT_NE(tree.output.find(mossgate::byteCountText(quickBytes)), std::string::npos) << tree.output;
}

// Catches settings that are ignored or half read: the project roots, the
// stale age and the quick clean's targets from companion.conf, and a bad
// value refused by name.
TEST_F(CompanionProcessTest, SettingsChooseRootsAgeAndQuickClean) {
  testsupport::makeFile(kConfig / "mossgate/companion.conf",
                        "[projects]\nroots=~/code/web-recent;~/code/rust-stale\nstale-days=0\n"
                        "[quick-clean]\ntargets=trash;projects\n");
  const Finished scan = mossgatectl({"scan", "--json"});
  ASSERT_EQ(scan.exitStatus, 0) << scan.error;
  const json document = json::parse(scan.output);
  ASSERT_EQ(document["projects"].size(), 2u);
  for (const auto& project : document["projects"]) EXPECT_TRUE(project["selected"]) << project["path"];
  EXPECT_EQ(document["totals"]["quickCleanBytes"].get<std::int64_t>(), (5 + 2 + 5) * kPage);

  testsupport::makeFile(kConfig / "mossgate/companion.conf", "[quick-clean]\ntargets=pip-cache;no-such-target\n");
  const Finished bad = mossgatectl({"scan"});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.error.find("no-such-target"), std::string::npos) << bad.error;
}

// Catches the handler doing the wrong thing for a link, or quietly accepting
// one it does not know.
TEST_F(CompanionCleanTest, EachLinkOfTheHandler) {
  ASSERT_TRUE(helper_->ready());
  const Finished open = mossgatectl({"open-url", "mossgate://open"});
  EXPECT_EQ(open.exitStatus, 0) << open.error;
  EXPECT_NE(open.output.find("selected to clean"), std::string::npos);

  const Finished quick = mossgatectl({"open-url", "mossgate://quickclean"});
  EXPECT_EQ(quick.exitStatus, 0) << quick.output << quick.error;
  EXPECT_NE(quick.output.find("freed"), std::string::npos);
  EXPECT_FALSE(testsupport::entryExists(kHome / ".cache/pip"));

  for (const char* url : {"mossgate://", "mossgate://delete-everything", "https://example.com/", "mossgate:open",
                          "MOSSGATE://OPEN", ""}) {
    SCOPED_TRACE(url);
    const Finished unknown = mossgatectl({"open-url", url});
    EXPECT_EQ(unknown.exitStatus, 64);
    EXPECT_NE(unknown.error.find("unknown link"), std::string::npos);
  }
}

// Catches a confirmation that hides items ("... and 17 more") or mixes what
// cannot come back among the rest: a dry run of 25 caches and the Trash
// lists every item, the Trash's first, under a warning of their own.
TEST_F(CompanionProcessTest, PlanListsEveryItemWhatCannotComeBackFirst) {
  for (int i = 0; i < 25; ++i) testsupport::makeFile(kHome / ".cache" / ("tool" + std::to_string(i)) / "data");
  testsupport::giveTreeTo(kHome / ".cache", kAlice);
  const Finished plan = mossgatectl({"clean", "--dry-run", "--only", "other-caches", "trash"});
  ASSERT_EQ(plan.exitStatus, 0) << plan.error;
  const std::string& text = plan.output;
  EXPECT_EQ(text.find("more"), std::string::npos) << text;
  const size_t warning = text.find("cannot be brought back");
  const size_t rest = text.find("the rest:");
  ASSERT_NE(warning, std::string::npos) << text;
  ASSERT_NE(rest, std::string::npos) << text;
  for (const char* trashed : {".local/share/Trash/files/old.txt", ".local/share/Trash/files/folder"}) {
    const size_t at = text.find(home(trashed));
    EXPECT_TRUE(at > warning && at < rest) << trashed << "\n" << text;
  }
  for (int i = 0; i < 25; ++i) {
    const std::string cache = home(".cache/tool") + std::to_string(i) + "\n";
    const size_t at = text.find(cache);
    EXPECT_TRUE(at != std::string::npos && at > rest) << cache << text;
  }
}

// Catches an exclusion that the command line passes over: an excluded
// target, a project and a folder inside a cache are neither offered nor
// cleaned, whatever the choice, and naming one is refused with the reason.
TEST_F(CompanionProcessTest, ExclusionsAreNeverCleaned) {
  testsupport::makeFile(kConfig / "mossgate/companion.conf",
                        "[exclusions]\ntargets=jetbrains-caches\npaths=~/code/web-stale;~/.cache/pip/http\n");
  const Finished scan = mossgatectl({"scan", "--json"});
  ASSERT_EQ(scan.exitStatus, 0) << scan.error;
  const json document = json::parse(scan.output);
  EXPECT_EQ(withKey(document["targets"], "id", "jetbrains-caches"), nullptr);
  EXPECT_EQ(withKey(document["projects"], "path", home("code/web-stale")), nullptr);
  EXPECT_NE(withKey(document["projects"], "path", home("code/rust-stale")), nullptr);
  const json* pip = withKey(document["targets"], "id", "pip-cache");
  EXPECT_TRUE(pip == nullptr || (*pip)["items"] == 0) << document.dump(1);
  EXPECT_EQ(document["excluded"]["paths"], json::array({home("code/web-stale"), home(".cache/pip/http")}));

  const Finished named = mossgatectl({"clean", "--yes", "--only", "jetbrains-caches"});
  EXPECT_EQ(named.exitStatus, 2);
  EXPECT_NE(named.error.find("excluded in companion.conf"), std::string::npos) << named.error;
  const Finished path = mossgatectl({"clean", "--dry-run", "--json", home(".cache/pip/http")});
  EXPECT_EQ(path.exitStatus, 1);
  EXPECT_EQ(json::parse(path.output)["excluded"], json::array({home(".cache/pip/http")}));

  const Finished selected = mossgatectl({"clean", "--dry-run", "--json", "--selected"});
  const json plan = json::parse(selected.output, nullptr, false);
  ASSERT_FALSE(plan.is_discarded()) << selected.output << selected.error;
  for (const auto& item : plan["items"]) {
    const std::string itemPath = item["path"];
    EXPECT_EQ(itemPath.find(home(".cache/JetBrains")), std::string::npos);
    EXPECT_EQ(itemPath.find(home("code/web-stale")), std::string::npos);
    EXPECT_EQ(itemPath.find(home(".cache/pip")), std::string::npos);
  }
  EXPECT_FALSE(plan["items"].empty());
}

// Catches rows unticked in the app that the command line still selects:
// they leave the selection of `scan`, of `clean --selected` and of the
// widget's figure, but stay on offer by name, unlike an exclusion.
TEST_F(CompanionProcessTest, UntickedRowsLeaveTheSelectionEverywhere) {
  testsupport::makeFile(kConfig / "mossgate/companion.conf",
                        "[selection]\nunticked=pip-cache;" + home("code/web-stale") + "\n");
  const Finished scan = mossgatectl({"scan", "--json"});
  ASSERT_EQ(scan.exitStatus, 0) << scan.error;
  const json document = json::parse(scan.output);
  const json* pip = withKey(document["targets"], "id", "pip-cache");
  const json* project = withKey(document["projects"], "path", home("code/web-stale"));
  ASSERT_TRUE(pip != nullptr && project != nullptr) << document.dump(1);
  EXPECT_FALSE((*pip)["selected"]);
  EXPECT_FALSE((*project)["selected"]);
  EXPECT_TRUE((*withKey(document["projects"], "path", home("code/rust-stale")))["selected"]);

  const json plan = json::parse(mossgatectl({"clean", "--dry-run", "--json", "--selected"}).output);
  EXPECT_EQ(plan["bytes"], document["totals"]["selectedBytes"]);
  for (const auto& item : plan["items"]) {
    const std::string itemPath = item["path"];
    EXPECT_FALSE(itemPath.starts_with(home(".cache/pip")) || itemPath.starts_with(home("code/web-stale"))) << itemPath;
  }
  const json named = json::parse(mossgatectl({"clean", "--dry-run", "--json", "--only", "pip-cache"}).output);
  EXPECT_EQ(named["bytes"], (*pip)["bytes"]);
}

// Catches an id that names nothing taken for an empty choice: a target id
// nobody has, and a folder that holds no project's build output, are each a
// usage error that says so, with nothing removed.
TEST_F(CompanionProcessTest, CleanOnlyRefusesIdsThatNameNothing) {
  const struct {
    std::string id;
    const char* message;
  } cases[] = {
      {"no-such-target", "no target has the id no-such-target"},
      {home("code/notes"), "no project with build output has the id"},
  };
  for (const auto& c : cases) {
    const Finished clean = mossgatectl({"clean", "--yes", "--only", c.id});
    EXPECT_EQ(clean.exitStatus, 2) << c.id;
    EXPECT_NE(clean.error.find(c.message), std::string::npos) << clean.error;
  }
  EXPECT_TRUE(testsupport::entryExists(kHome / "code/notes/target/x"));
  EXPECT_FALSE(testsupport::entryExists(kData / "mossgate/history.sqlite3"));
}

// Catches a clean that hides an absent helper: a clear error, exit 69, nothing recorded.
TEST_F(CompanionProcessTest, CleanWithoutTheHelperSaysSo) {
  const Finished clean = mossgatectl({"clean", "--only", "pip-cache", "--yes"});
  EXPECT_EQ(clean.exitStatus, 69);
  EXPECT_NE(clean.error.find("the helper is not installed or not running"), std::string::npos) << clean.error;
  EXPECT_TRUE(testsupport::entryExists(kHome / ".cache/pip"));
  EXPECT_FALSE(testsupport::entryExists(kData / "mossgate/history.sqlite3"));
}

// Catches a scan whose figures vanish when the widget's store cannot be
// written: the table is still printed, the error says where, exit 73.
TEST_F(CompanionProcessTest, UnwritableWidgetStoreIsReported) {
  testsupport::makeFile(kData / "config-is-a-file");
  const Finished scan = mossgatectl({"scan"}, {"XDG_CONFIG_HOME=" + (kData / "config-is-a-file").string()});
  EXPECT_EQ(scan.exitStatus, 73);
  EXPECT_NE(scan.output.find("~/.cache/pip"), std::string::npos);
  EXPECT_NE(scan.error.find("the widget was not updated"), std::string::npos) << scan.error;
}

// Catches a clean that is forgotten when the history cannot be written: the
// bytes freed are still told, with the reason, exit 73.
TEST_F(CompanionCleanTest, UnwritableHistoryIsReported) {
  ASSERT_TRUE(helper_->ready());
  testsupport::makeFile(kConfig / "data-is-a-file");
  const Finished clean = mossgatectl({"clean", "--quick", "--yes"}, {"XDG_DATA_HOME=" + (kConfig / "data-is-a-file").string()});
  EXPECT_EQ(clean.exitStatus, 73);
  EXPECT_NE(clean.error.find("freed) is not in the history"), std::string::npos) << clean.error;
  EXPECT_FALSE(testsupport::entryExists(kHome / ".cache/pip"));
}

// Catches a full disk told as "disk I/O error": the history's folder is a
// full file system, before the history exists and after (then SQLite fails
// growing its WAL index, an I/O error to it), and the clean says the disk is
// full, with what it freed.
TEST_F(CompanionCleanTest, FullDiskIsNamedAsSuch) {
  ASSERT_TRUE(helper_->ready());
  const fs::path full = kConfig / "full";
  for (const bool historyExists : {false, true}) {
    SCOPED_TRACE(historyExists ? "history exists" : "no history yet");
    if (!home_) {
      home_.emplace();
      ASSERT_TRUE(home_->ready());
    }
    fs::create_directories(full);
    const std::string options = "size=256k,mode=0755,uid=" + std::to_string(kAlice);
    ASSERT_EQ(::mount("full", full.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    if (historyExists) {
      const Finished first = mossgatectl({"clean", "--only", "npm-cache", "--yes"}, {"XDG_DATA_HOME=" + full.string()});
      ASSERT_EQ(first.exitStatus, 0) << first.error;
    }
    const int filler = ::open((full / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(filler);
    const Finished clean = mossgatectl({"clean", "--only", "pip-cache", "--yes"}, {"XDG_DATA_HOME=" + full.string()});
    EXPECT_EQ(clean.exitStatus, 73);
    EXPECT_NE(clean.error.find("freed) is not in the history"), std::string::npos) << clean.error;
    EXPECT_NE(clean.error.find("the disk is full"), std::string::npos) << clean.error;
    EXPECT_FALSE(testsupport::entryExists(kHome / ".cache/pip/http"));
    EXPECT_EQ(::umount2(full.c_str(), MNT_DETACH), 0);
    home_.reset();
  }
}

}  // namespace
