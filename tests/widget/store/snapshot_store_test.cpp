// Runs in a private root (tests/support): the suite lives in a scratch
// configuration directory, written by a child process as the companion app
// would write it.

#include "widget/store/snapshot_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/ns_user_defaults.h"
#include "tests/support/file_tree.h"
#include "widget/model/widget_snapshot_json.h"

namespace mossgate {
namespace {

namespace fs = std::filesystem;

const std::string kValid =
    R"({"selectedBytes":11,"quickCleanBytes":22,"lastScan":788918400,"allTimeFreedBytes":33,)"
    R"("days":[{"date":788832000,"bytes":44}]})";

foundation::Data bytesOf(const std::string& text) { return foundation::Data(text.begin(), text.end()); }

std::string snapshotJsonWithSelected(std::int64_t selected) {
  WidgetSnapshot snapshot;
  snapshot.selectedBytes = selected;
  snapshot.quickCleanBytes = selected;
  for (int day = 0; day < 30; ++day) snapshot.days.push_back({foundation::Date{86400.0 * day}, selected});
  return encodeWidgetSnapshot(snapshot);
}

// Runs `job` in a child process, as the companion app writing the suite, and
// returns its exit status.
[[nodiscard]] pid_t startWriter(const std::function<bool()>& job) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(job() ? 0 : 1);
  return child;
}

[[nodiscard]] int waitFor(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SnapshotStoreTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/store-test"};

  void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1), 0); }
  void TearDown() override { (void)::unsetenv("XDG_CONFIG_HOME"); }

  static std::unique_ptr<foundation::NSUserDefaults> suite() {
    return foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
  }
  // Stores the value from another process, as the app would.
  static void storeFromWriter(const std::function<bool(foundation::NSUserDefaults&)>& write) {
    const pid_t writer = startWriter([&write] {
      auto defaults = suite();
      return defaults != nullptr && write(*defaults);
    });
    ASSERT_EQ(waitFor(writer), 0);
  }
};

// Catches a suite name that drifts from the team identifier build setting.
TEST(SnapshotSuiteName, IsTheTeamIdentifierAndAppGroup) {
  const std::string_view name = snapshotSuiteName();
  ASSERT_EQ(name.size(), 10 + std::string_view(".app.Mossgate").size());
  EXPECT_TRUE(name.ends_with(".app.Mossgate"));
  for (const char c : name.substr(0, 10)) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << name;
}

// Catches any unusable stored value turning into something other than an
// absent snapshot, and a usable one (extra key included) being refused.
TEST_F(SnapshotStoreTest, AnswersEachStoredValue) {
  const struct {
    const char* name;
    std::function<bool(foundation::NSUserDefaults&)> write;
    bool present;
  } cases[] = {
      {"valid data", [](auto& d) { return d.setObject(bytesOf(kValid), kSnapshotKey); }, true},
      {"valid JSON stored as text", [](auto& d) { return d.setObject(std::string_view(kValid), kSnapshotKey); },
       false},
      {"lacking quickCleanBytes",
       [](auto& d) {
         return d.setObject(bytesOf(R"({"selectedBytes":1,"lastScan":0,"allTimeFreedBytes":1,"days":[]})"),
                            kSnapshotKey);
       },
       false},
      {"one extra key", [](auto& d) { return d.setObject(bytesOf(R"({"new":1,)" + kValid.substr(1)), kSnapshotKey); },
       true},
      {"not JSON", [](auto& d) { return d.setObject(bytesOf("\xff\xfe"), kSnapshotKey); }, false},
      {"empty data", [](auto& d) { return d.setObject(foundation::Data{}, kSnapshotKey); }, false},
      {"other key only", [](auto& d) { return d.setObject(bytesOf(kValid), "widgetSnapshot2"); }, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ASSERT_TRUE(suite()->removeObjectForKey(kSnapshotKey));
    storeFromWriter(testCase.write);
    const auto snapshot = loadSnapshot();
    ASSERT_EQ(snapshot.has_value(), testCase.present);
    if (snapshot) {
      EXPECT_EQ(snapshot->selectedBytes, 11);
      EXPECT_EQ(snapshot->quickCleanBytes, 22);
      EXPECT_EQ(snapshot->allTimeFreedBytes, 33);
      ASSERT_EQ(snapshot->days.size(), 1u);
      EXPECT_EQ(snapshot->days[0].bytes, 44);
    }
  }
}

// Catches a reader that creates the suite when the app has never written it.
TEST_F(SnapshotStoreTest, MissingDatabaseIsAbsentAndStaysMissing) {
  EXPECT_EQ(loadSnapshot(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Catches a store that removes or "repairs" a value it cannot decode, or that
// falls back to an earlier snapshot.
TEST_F(SnapshotStoreTest, LeavesABadValueUntouched) {
  storeFromWriter([](auto& d) { return d.setObject(bytesOf(kValid), kSnapshotKey); });
  ASSERT_TRUE(loadSnapshot().has_value());
  const foundation::Data bad = bytesOf(R"({"selectedBytes":1.5})");
  storeFromWriter([&bad](auto& d) { return d.setObject(bad, kSnapshotKey); });
  for (int call = 0; call < 3; ++call) EXPECT_EQ(loadSnapshot(), std::nullopt);
  EXPECT_EQ(suite()->dataForKey(kSnapshotKey), bad);
}

// Catches a store that stays absent after a bad value is replaced, or that
// keeps answering with a copy from before: once the app writes a valid
// snapshot over the bad one, the next call returns it.
TEST_F(SnapshotStoreTest, ABadValueIsAbsentUntilTheAppWritesAValidOne) {
  storeFromWriter([](auto& d) { return d.setObject(bytesOf(R"({"selectedBytes":"11"})"), kSnapshotKey); });
  EXPECT_EQ(loadSnapshot(), std::nullopt);
  EXPECT_EQ(loadSnapshot(), std::nullopt);
  storeFromWriter([](auto& d) { return d.setObject(bytesOf(kValid), kSnapshotKey); });
  const auto snapshot = loadSnapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->selectedBytes, 11);
  storeFromWriter([](auto& d) { return d.setObject(bytesOf(snapshotJsonWithSelected(12)), kSnapshotKey); });
  ASSERT_TRUE(loadSnapshot().has_value());
  EXPECT_EQ(loadSnapshot()->selectedBytes, 12);
}

// Catches stale or torn reads while another process overwrites the value: every
// load sees one whole snapshot the writer stored, and after the writer is done
// the next load sees its last one.
TEST_F(SnapshotStoreTest, ReadsWhileAnotherProcessOverwrites) {
  constexpr int kWrites = 200;
  storeFromWriter([](auto& d) { return d.setObject(bytesOf(snapshotJsonWithSelected(0)), kSnapshotKey); });
  const pid_t writer = startWriter([] {
    auto defaults = suite();
    for (int write = 1; write <= kWrites; ++write) {
      if (!defaults->setObject(bytesOf(snapshotJsonWithSelected(write)), kSnapshotKey)) return false;
    }
    return true;
  });
  std::int64_t lastSeen = 0;
  int loads = 0;
  while (::waitpid(writer, nullptr, WNOHANG) == 0 || loads == 0) {
    const auto snapshot = loadSnapshot();
    ++loads;
    ASSERT_TRUE(snapshot.has_value()) << "load " << loads;
    // Writes land in order, so a later load never sees an older snapshot.
    ASSERT_GE(snapshot->selectedBytes, lastSeen);
    lastSeen = snapshot->selectedBytes;
    ASSERT_EQ(snapshot->days.size(), 30u);
    for (const auto& day : snapshot->days) ASSERT_EQ(day.bytes, snapshot->selectedBytes);
    if (loads > 100000) break;
  }
  (void)waitFor(writer);
  const auto last = loadSnapshot();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->selectedBytes, kWrites);
}

}  // namespace
}  // namespace mossgate
