// mossgatectl's scan, clean, history and open-url as real processes, in a
// private root with a developer's home at /Users/alice: every kind of target,
// hard links, links out of a cache, an unreadable directory and a mount point
// inside a cache. The clean goes through the real helper (needs root).

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/helper/removal/private_accounts.h"
#include "tests/helper/service/service_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"
#include "widget/format/figure_format.h"
#include "widget/store/snapshot_store.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::Finished;
using testsupport::StandardError;

const fs::path kMossgatectl = MOSSGATECTL_PATH;
const fs::path kHelper = MOSSGATE_HELPER_PATH;
const fs::path kWidgetHost = MOSSGATE_WIDGET_HOST_PATH;
const fs::path kHome = "/Users/alice";
const fs::path kBootstrap = "/run/companion-test";
constexpr uid_t kAlice = testsupport::kAlice;  // home /Users/alice in the private passwd

void makeSizedFile(const fs::path& path, size_t bytes) { testsupport::makeFile(path, std::string(bytes, 'm')); }

std::vector<std::string> environment() {
  return {"HOME=" + kHome.string(),
          "XDG_CONFIG_HOME=" + (kHome / ".config").string(),
          "XDG_DATA_HOME=" + (kHome / ".local/share").string(),
          "MOSSGATE_BOOTSTRAP_DIR=" + kBootstrap.string(),
          "PATH=/usr/bin:/bin",
          "LANG=C.UTF-8",
          "TZ=UTC"};
}

// mossgatectl with the user's environment (`extra` settings replace its own);
// as Alice when `asAlice`.
Finished mossgatectl(const std::vector<std::string>& arguments, bool asAlice = false,
                     const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv;
  const std::string id = std::to_string(kAlice);
  if (asAlice) argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  argv.push_back(kMossgatectl.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> settings = environment();
  for (const std::string& setting : extra) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(settings, [&name](const std::string& old) { return old.starts_with(name); });
    settings.push_back(setting);
  }
  return testsupport::run(argv, {.standardError = StandardError::separate, .environment = settings});
}

// The test's own measure: allocated bytes and entries below `path`, each
// multiply linked inode once, not entering `notEntered`.
struct Measured {
  std::int64_t bytes = 0;
  std::int64_t items = 0;
};
void measure(const fs::path& path, const std::set<fs::path>& notEntered, std::set<std::pair<dev_t, ino_t>>& seen,
             Measured& total) {
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
  ++total.items;
  if (S_ISDIR(status.st_mode) || status.st_nlink == 1 || seen.insert({status.st_dev, status.st_ino}).second) {
    total.bytes += static_cast<std::int64_t>(status.st_blocks) * 512;
  }
  if (!S_ISDIR(status.st_mode) || notEntered.contains(path)) return;
  for (const auto& entry : fs::directory_iterator(path)) measure(entry.path(), notEntered, seen, total);
}

struct TargetCase {
  const char* location;
  bool contents;  // its entries are the items
  bool quick;
};
const TargetCase kTargets[] = {
    {"Library/Caches", true, true},
    {"Library/Developer/Xcode/DerivedData", true, true},
    {".cargo/registry/src", false, true},
    {".npm/_cacache", false, true},
    {".cache", true, false},
    {".cargo/registry/cache", false, false},
    {".gradle/caches", false, false},
    {"go/pkg/mod/cache", false, false},
    {".pnpm-store", false, false},
    {"Library/Logs", true, false},
    {".m2/repository", false, false},
    {".rustup/toolchains", true, false},
    {".Trash", true, false},
};

class CompanionProcessTest : public ::testing::Test {
 protected:
  // The helper judges a caller by its passwd entry, as it would on a real machine.
  testsupport::PrivateAccounts accounts_;

  void SetUp() override {
    ASSERT_TRUE(accounts_.mounted());
    makeSizedFile(kHome / "Library/Caches/com.example.ide/index.db", 40960);
    fs::create_hard_link(kHome / "Library/Caches/com.example.ide/index.db",
                         kHome / "Library/Caches/com.example.ide/index-again.db");
    makeSizedFile(kHome / "Library/Developer/Xcode/DerivedData/App-abc/Build/app.o", 81920);
    makeSizedFile(kHome / ".cargo/registry/src/index/serde/lib.rs", 8192);
    makeSizedFile(kHome / ".npm/_cacache/content-v2/ab", 20480);
    makeSizedFile(kHome / ".cache/pip/http/blob", 65536);
    makeSizedFile(kHome / "Documents/big.iso", 1 << 20);
    makeSizedFile(kHome / "Documents/report.pdf", 12288);
    testsupport::makeLink(kHome / "Documents/big.iso", kHome / ".cache/pip/link-out");
    testsupport::makeLink(kHome / "Documents", kHome / ".cache/documents");
    makeSizedFile(kHome / ".cargo/registry/cache/serde.crate", 12288);
    makeSizedFile(kHome / ".gradle/caches/modules/guava.jar", 16384);
    fs::create_hard_link(kHome / "Documents/report.pdf", kHome / ".gradle/caches/modules/report.pdf");
    makeSizedFile(kHome / "go/pkg/mod/cache/download/x.zip", 4096);
    makeSizedFile(kHome / ".pnpm-store/v3/files/00", 4096);
    makeSizedFile(kHome / "Library/Logs/app.log", 2048);
    makeSizedFile(kHome / ".m2/repository/org/x.jar", 4096);
    makeSizedFile(kHome / ".rustup/toolchains/stable/bin/rustc", 32768);
    makeSizedFile(kHome / ".Trash/old.txt", 1000);
    makeSizedFile(kHome / ".ssh/id_ed25519", 400);
    for (const auto& entry : fs::recursive_directory_iterator(kHome)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kAlice, kAlice), 0);
    }
    ASSERT_EQ(::chown(kHome.c_str(), kAlice, kAlice), 0);
    // Root's own directory inside Alice's cache: she cannot read it.
    makeSizedFile(kHome / ".cache/thumbnails/locked/secret", 4096);
    ASSERT_EQ(::chown((kHome / ".cache/thumbnails").c_str(), kAlice, kAlice), 0);
    ASSERT_EQ(::chmod((kHome / ".cache/thumbnails/locked").c_str(), 0700), 0);
    // Another file system mounted inside the cache: never crossed.
    testsupport::makeDirectory(kHome / ".cache/mounted");
    ASSERT_EQ(::mount("companion-test", (kHome / ".cache/mounted").c_str(), "tmpfs", 0, "mode=0755"), 0);
    makeSizedFile(kHome / ".cache/mounted/elsewhere.bin", 100000);
  }

  void TearDown() override {
    (void)::umount2((kHome / ".cache/mounted").c_str(), MNT_DETACH);
    fs::remove_all("/Users");
  }

  // What each target should show, measured by the test itself.
  static std::map<std::string, Measured> expectedTargets() {
    const std::set<fs::path> notEntered = {kHome / ".cache/thumbnails/locked", kHome / ".cache/mounted"};
    const std::set<fs::path> leftOut = {kHome / ".cache/documents"};
    std::set<std::pair<dev_t, ino_t>> seen;
    std::map<std::string, Measured> expected;
    for (const TargetCase& target : kTargets) {
      Measured total;
      const fs::path location = kHome / target.location;
      if (!target.contents) {
        measure(location, notEntered, seen, total);
      } else {
        for (const auto& entry : fs::directory_iterator(location)) {
          if (!leftOut.contains(entry.path())) measure(entry.path(), notEntered, seen, total);
        }
      }
      expected["~/" + std::string(target.location)] = total;
    }
    return expected;
  }
};

// Catches wrong figures: links followed, a mount crossed, a hard link counted
// twice, apparent instead of allocated size, an unreadable directory that
// stops the scan or goes unreported. Alice scans her own home.
TEST_F(CompanionProcessTest, ScanFiguresMatchTheTestsOwnMeasure) {
  const auto expected = expectedTargets();
  const Finished scan = mossgatectl({"scan", "--json"}, true);
  ASSERT_EQ(scan.exitStatus, 0) << scan.error;
  EXPECT_EQ(scan.error, "");  // no progress line when stderr is not a terminal
  const auto document = nlohmann::json::parse(scan.output);
  std::int64_t totalBytes = 0;
  std::int64_t previous = INT64_MAX;
  for (const auto& target : document["targets"]) {
    const std::string location = target["location"];
    SCOPED_TRACE(location);
    ASSERT_TRUE(expected.contains(location));
    EXPECT_EQ(target["bytes"].get<std::int64_t>(), expected.at(location).bytes);
    EXPECT_EQ(target["items"].get<std::int64_t>(), expected.at(location).items);
    EXPECT_LE(target["bytes"].get<std::int64_t>(), previous);  // largest first
    previous = target["bytes"];
    totalBytes += expected.at(location).bytes;
  }
  EXPECT_EQ(document["targets"].size(), std::size(kTargets));
  EXPECT_EQ(document["totals"]["bytes"].get<std::int64_t>(), totalBytes);
  const auto cache = std::find_if(document["targets"].begin(), document["targets"].end(),
                                  [](const auto& target) { return target["location"] == "~/.cache"; });
  ASSERT_NE(cache, document["targets"].end());
  EXPECT_EQ((*cache)["unreadableDirectories"], nlohmann::json::array({"/Users/alice/.cache/thumbnails/locked"}));
  EXPECT_EQ((*cache)["leftOut"], nlohmann::json::array({"/Users/alice/.cache/documents"}));

  // And the readable table says the same.
  const Finished table = mossgatectl({"scan"}, true);
  ASSERT_EQ(table.exitStatus, 0) << table.error;
  EXPECT_NE(table.output.find("~/.cache"), std::string::npos);
  EXPECT_NE(table.output.find("/Users/alice/.cache/thumbnails/locked"), std::string::npos);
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

// Catches a clean that frees something else than it says, forgets the
// history, or leaves the widget with old figures or a form it cannot decode.
TEST_F(CompanionCleanTest, QuickCleanThroughTheHelperIsRecordedAndShown) {
  ASSERT_TRUE(helper_->ready());
  std::int64_t quickBytes = 0;
  const auto expected = expectedTargets();
  for (const TargetCase& target : kTargets) {
    if (target.quick) quickBytes += expected.at("~/" + std::string(target.location)).bytes;
  }
  ASSERT_GT(quickBytes, 0);

  const Finished clean = mossgatectl({"clean", "--quick", "--yes", "--json"});
  ASSERT_EQ(clean.exitStatus, 0) << clean.output << clean.error;
  const auto reply = nlohmann::json::parse(clean.output);
  EXPECT_EQ(reply["freedBytes"].get<std::int64_t>(), quickBytes);
  EXPECT_EQ(reply["rejected"], nlohmann::json::array());
  EXPECT_FALSE(testsupport::entryExists(kHome / "Library/Caches/com.example.ide"));
  EXPECT_FALSE(testsupport::entryExists(kHome / "Library/Developer/Xcode/DerivedData/App-abc"));
  EXPECT_FALSE(testsupport::entryExists(kHome / ".npm/_cacache"));
  EXPECT_TRUE(fs::is_directory(kHome / "Library/Caches"));  // the location itself stays
  EXPECT_TRUE(testsupport::entryExists(kHome / ".cache/pip/http/blob"));
  EXPECT_TRUE(testsupport::entryExists(kHome / ".rustup/toolchains/stable/bin/rustc"));
  EXPECT_TRUE(testsupport::entryExists(kHome / "Documents/big.iso"));

  const Finished history = mossgatectl({"history", "--json"});
  ASSERT_EQ(history.exitStatus, 0) << history.error;
  const auto cleans = nlohmann::json::parse(history.output);
  ASSERT_EQ(cleans["cleans"].size(), 1u);
  EXPECT_EQ(cleans["cleans"][0]["freedBytes"].get<std::int64_t>(), quickBytes);
  EXPECT_EQ(cleans["totals"]["freedBytes"].get<std::int64_t>(), quickBytes);

  // The widget's own reader decodes the snapshot that the clean left.
  ::setenv("XDG_CONFIG_HOME", (kHome / ".config").c_str(), 1);
  const auto snapshot = mossgate::loadSnapshot();
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->quickCleanBytes, 0);
  EXPECT_EQ(snapshot->allTimeFreedBytes, quickBytes);
  ASSERT_EQ(snapshot->days.size(), 30u);
  EXPECT_EQ(snapshot->days.back().bytes, quickBytes);
  EXPECT_LE(snapshot->days.back().date, snapshot->lastScan);
  EXPECT_LT(snapshot->lastScan.timeIntervalSince(snapshot->days.back().date), 86400.0);

  // With nothing left to quick-clean, the medium widget shows the all-time figure.
  auto hostEnvironment = environment();
  hostEnvironment.push_back("LSAN_OPTIONS=detect_leaks=0");
  const Finished tree = testsupport::run({kWidgetHost.string(), "tree", "--family", "medium", "--entry", "timeline"},
                                         {.standardError = StandardError::separate, .environment = hostEnvironment});
  ASSERT_EQ(tree.exitStatus, 0) << tree.error;
  EXPECT_NE(tree.output.find(mossgate::byteCountText(quickBytes)), std::string::npos) << tree.output;
}

// Catches a partial clean that is lost: what was freed before the helper
// refused the rest is still recorded, and the refusals are reported.
TEST_F(CompanionCleanTest, RefusedPathsAreReportedAndTheRestRecorded) {
  ASSERT_TRUE(helper_->ready());
  const Finished clean =
      mossgatectl({"clean", "--yes", (kHome / ".cache/pip").string(), (kHome / ".ssh/id_ed25519").string()});
  EXPECT_EQ(clean.exitStatus, 1) << clean.output << clean.error;
  EXPECT_NE(clean.error.find("not cleaning /Users/alice/.ssh/id_ed25519"), std::string::npos) << clean.error;
  EXPECT_FALSE(testsupport::entryExists(kHome / ".cache/pip"));
  EXPECT_TRUE(testsupport::entryExists(kHome / ".ssh/id_ed25519"));
  const auto cleans = nlohmann::json::parse(mossgatectl({"history", "--json"}).output);
  ASSERT_EQ(cleans["cleans"].size(), 1u);
  EXPECT_GT(cleans["cleans"][0]["freedBytes"].get<std::int64_t>(), 65536 - 1);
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
  EXPECT_FALSE(testsupport::entryExists(kHome / "Library/Caches/com.example.ide"));

  for (const char* url : {"mossgate://", "mossgate://delete-everything", "https://example.com/", "mossgate:open",
                          "MOSSGATE://OPEN", ""}) {
    SCOPED_TRACE(url);
    const Finished unknown = mossgatectl({"open-url", url});
    EXPECT_EQ(unknown.exitStatus, 64);
    EXPECT_NE(unknown.error.find("unknown link"), std::string::npos);
  }
}

// Catches a clean that hides an absent helper: a clear error, exit 69, nothing recorded.
TEST_F(CompanionProcessTest, CleanWithoutTheHelperSaysSo) {
  const Finished clean = mossgatectl({"clean", "--quick", "--yes"});
  EXPECT_EQ(clean.exitStatus, 69);
  EXPECT_NE(clean.error.find("the helper is not installed or not running"), std::string::npos) << clean.error;
  EXPECT_TRUE(testsupport::entryExists(kHome / "Library/Caches/com.example.ide"));
  EXPECT_FALSE(testsupport::entryExists(kHome / ".local/share/mossgate/history.sqlite3"));
}

// Catches a scan whose figures vanish when the widget's store cannot be
// written: the table is still printed, the error says where, exit 73.
TEST_F(CompanionProcessTest, UnwritableWidgetStoreIsReported) {
  testsupport::makeFile(kHome / "config-is-a-file");
  const Finished scan = mossgatectl({"scan"}, false, {"XDG_CONFIG_HOME=" + (kHome / "config-is-a-file").string()});
  EXPECT_EQ(scan.exitStatus, 73);
  EXPECT_NE(scan.output.find("~/Library/Caches"), std::string::npos);
  EXPECT_NE(scan.error.find("the widget was not updated"), std::string::npos) << scan.error;
}

// Catches a clean that is forgotten when the history cannot be written: the
// bytes freed are still told, with the reason, exit 73.
TEST_F(CompanionCleanTest, UnwritableHistoryIsReported) {
  ASSERT_TRUE(helper_->ready());
  testsupport::makeFile(kHome / "data-is-a-file");
  const Finished clean = mossgatectl({"clean", "--quick", "--yes"}, false,
                                     {"XDG_DATA_HOME=" + (kHome / "data-is-a-file").string()});
  EXPECT_EQ(clean.exitStatus, 73);
  EXPECT_NE(clean.error.find("freed) is not in the history"), std::string::npos) << clean.error;
  EXPECT_FALSE(testsupport::entryExists(kHome / "Library/Caches/com.example.ide"));
}

}  // namespace
