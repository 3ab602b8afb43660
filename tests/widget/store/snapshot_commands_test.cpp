// Runs mossgatectl, the companion app's stand-in, in a private root
// (tests/support) against a scratch configuration directory, and checks what
// the widget's store then reads.

#include <cstdlib>
#include <fstream>
#include <iterator>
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

// What anyone writing a snapshot by hand must learn somewhere: every key,
// and that dates count from 2001, not 1970.
const std::vector<std::string> kInputFacts = {"selectedBytes", "quickCleanBytes", "lastScan", "allTimeFreedBytes",
                                              "days",          "date",            "bytes",    "2001-01-01 00:00:00 UTC",
                                              "Unix time",     "978307200"};

// Catches a first try with Unix times left to guess why the widget reads
// "Updated in 31 years": write --help names every field and the date
// encoding, and its example is a snapshot that writes.
TEST_F(SnapshotCommandsTest, WriteHelpDescribesEveryFieldAndTheDateEncoding) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"write", "--help"}, {"write", "-h"}, {"write", "x.json", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ASSERT_EQ(run(arguments), 0) << lastOutput;
    for (const std::string& fact : kInputFacts) EXPECT_NE(lastOutput.find(fact), std::string::npos) << fact;
  }
  EXPECT_FALSE(testsupport::entryExists(scratch.path() / "config"));

  const std::size_t start = lastOutput.find("  {");
  const std::size_t end = lastOutput.find("]}", start);
  ASSERT_NE(end, std::string::npos) << lastOutput;
  ASSERT_EQ(run({"write", file("example.json", lastOutput.substr(start, end + 2 - start))}), 0) << lastOutput;
  const auto stored = loadSnapshot();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->lastScan.timeIntervalSinceReferenceDate, 788918400.0);
  EXPECT_EQ(stored->days.size(), 2u);
}

// Catches a manual page that leaves the input to be guessed.
TEST(SnapshotManualPage, DescribesEveryFieldAndTheDateEncoding) {
  std::ifstream page(MOSSGATECTL_MANUAL_PAGE);
  ASSERT_TRUE(page) << MOSSGATECTL_MANUAL_PAGE;
  const std::string text{std::istreambuf_iterator<char>(page), {}};
  for (const std::string& fact : kInputFacts) EXPECT_NE(text.find(fact), std::string::npos) << fact;
}

}  // namespace
}  // namespace mossgate
