// Runs mossgatectl, the companion app's stand-in, in a private root
// (tests/support) against a scratch configuration directory, and checks what
// the widget's store then reads.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ns_user_defaults.h"
#include "tests/support/child_process.h"
#include "tests/support/file_tree.h"
#include "widget/store/snapshot_store.h"

namespace mossgate {
namespace {

const std::string kValid =
    R"({"selectedBytes":5,"quickCleanBytes":6,"lastScan":788918400,"allTimeFreedBytes":7,"days":[]})";

class SnapshotCommandsTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch{"/tmp/snapshot-commands-test"};

  void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1), 0); }
  void TearDown() override { (void)::unsetenv("XDG_CONFIG_HOME"); }

  std::string file(const std::string& name, const std::string& contents) {
    const std::string path = scratch.path() / name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  // Runs `mossgatectl snapshot ...`, keeps what it printed on either stream,
  // and returns the exit status.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {MOSSGATECTL_PATH, "snapshot"});
    testsupport::Finished finished =
        testsupport::run(arguments, {.standardError = testsupport::StandardError::mergedIntoOutput});
    lastOutput = std::move(finished.output);
    return finished.exitStatus;
  }

  std::string lastOutput;
};

// Catches a write that stores unvalidated input, that drops or replaces the
// earlier value when the new one is refused, or that says nothing useful.
TEST_F(SnapshotCommandsTest, RefusesInvalidInputAndKeepsTheStoredValue) {
  ASSERT_EQ(run({"write", file("valid.json", kValid)}), 0) << lastOutput;
  const struct {
    const char* name;
    std::string json;
    const char* mentions;
  } cases[] = {
      {"missing key", R"({"selectedBytes":1})", "quickCleanBytes"},
      {"fractional count", R"({"selectedBytes":1.5})", "selectedBytes"},
      {"not JSON", "{", "JSON"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(run({"write", file("bad.json", testCase.json)}), 1);
    EXPECT_NE(lastOutput.find(testCase.mentions), std::string::npos) << lastOutput;
    EXPECT_EQ(run({"write", "--as-text", file("bad.json", testCase.json)}), 1);
    const auto snapshot = loadSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->selectedBytes, 5);
  }
  EXPECT_EQ(run({"write", (scratch.path() / "no-such-file").string()}), 1);
  EXPECT_EQ(loadSnapshot()->selectedBytes, 5);
}

// Catches --as-text storing data (the widget must not see it) and sample or
// show disagreeing with what the widget's provider reads.
TEST_F(SnapshotCommandsTest, WritesTextSampleAndShowsThem) {
  ASSERT_EQ(run({"write", "--as-text", file("valid.json", kValid)}), 0) << lastOutput;
  EXPECT_EQ(loadSnapshot(), std::nullopt);
  auto defaults = foundation::NSUserDefaults::initWithSuiteName(snapshotSuiteName());
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->stringForKey(kSnapshotKey), kValid);
  EXPECT_EQ(run({"show"}), 1);
  EXPECT_NE(lastOutput.find("stored as text"), std::string::npos) << lastOutput;

  ASSERT_EQ(run({"sample"}), 0) << lastOutput;
  const auto sample = loadSnapshot();
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(sample->selectedBytes, 12'400'000'000);
  EXPECT_EQ(sample->days.size(), 30u);
  ASSERT_EQ(::setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  EXPECT_EQ(run({"show"}), 0);
  (void)::unsetenv("LC_ALL");
  EXPECT_NE(lastOutput.find("12.4 GB"), std::string::npos) << lastOutput;
  EXPECT_NE(lastOutput.find("3600 s after the entry"), std::string::npos) << lastOutput;
}

// Catches argument mistakes being taken as a file name or silently accepted.
TEST_F(SnapshotCommandsTest, RejectsBadArguments) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"write"}, {"write", "a", "b"}, {"show", "extra"}, {"unknown"}}) {
    EXPECT_EQ(run(arguments), 2) << lastOutput;
  }
  EXPECT_FALSE(testsupport::entryExists(scratch.path() / "config"));
}

}  // namespace
}  // namespace mossgate
