// The clean history: rows come back as written, and a writer killed in the
// middle of its writes leaves a database that is whole.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "companion/clean_history.h"
#include "tests/support/file_tree.h"

namespace {

namespace fs = std::filesystem;
using mossgate::companion::CleanHistory;
using mossgate::companion::CleanRecord;

class CleanHistoryTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch_{fs::temp_directory_path() / ("clean-history-test-" + std::to_string(::getpid()))};
  fs::path file_ = scratch_.path() / "mossgate" / "history.sqlite3";
};

// Catches lost or garbled fields, and a history that cannot tell old from new.
TEST_F(CleanHistoryTest, RecordsComeBackOldestFirst) {
  auto history = CleanHistory::open(file_);
  ASSERT_TRUE(history.ok()) << history.problem();
  ASSERT_TRUE(history.value().record({.time = 200, .freedBytes = 5, .paths = {"/b"}, .failures = {}}).ok());
  ASSERT_TRUE(history.value()
                  .record({.time = 100,
                           .freedBytes = 7,
                           .paths = {"/a", "/a b"},
                           .failures = {"Failed to remove /a b: busy"}})
                  .ok());
  const auto cleans = mossgate::companion::readHistory(file_);
  ASSERT_TRUE(cleans.ok()) << cleans.problem();
  ASSERT_EQ(cleans.value().size(), 2u);
  EXPECT_EQ(cleans.value()[0].time, 100);
  EXPECT_EQ(cleans.value()[0].freedBytes, 7);
  EXPECT_EQ(cleans.value()[0].paths, (std::vector<std::string>{"/a", "/a b"}));
  EXPECT_EQ(cleans.value()[0].failures.size(), 1u);
  EXPECT_EQ(cleans.value()[1].paths, std::vector<std::string>{"/b"});
}

// Catches a history that cannot be written being taken for an empty one.
TEST_F(CleanHistoryTest, UnwritableLocationIsAProblem) {
  testsupport::makeFile(scratch_.path() / "not-a-directory");
  const auto history = CleanHistory::open(scratch_.path() / "not-a-directory" / "history.sqlite3");
  EXPECT_FALSE(history.ok());
  EXPECT_TRUE(mossgate::companion::readHistory(scratch_.path() / "absent.sqlite3").ok());
}

// Catches a torn write: a writer killed at an arbitrary moment must leave
// only whole rows, and a database that passes SQLite's integrity check.
TEST_F(CleanHistoryTest, KilledWriterLeavesWholeRows) {
  { ASSERT_TRUE(CleanHistory::open(file_).ok()); }
  const std::vector<std::string> paths(50, std::string(100, 'p'));
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto history = CleanHistory::open(file_);
    for (int i = 0;; ++i) {
      if (!history.ok() ||
          !history.value().record({.time = double(i), .freedBytes = i, .paths = paths, .failures = {}}).ok()) {
        ::_exit(1);
      }
    }
  }
  // Let it write a good number of rows, then kill it mid-stream.
  for (;;) {
    const auto cleans = mossgate::companion::readHistory(file_);
    if (cleans.ok() && cleans.value().size() >= 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));

  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &database), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  (void)sqlite3_finalize(check);
  (void)sqlite3_close(database);

  const auto cleans = mossgate::companion::readHistory(file_);
  ASSERT_TRUE(cleans.ok()) << cleans.problem();
  ASSERT_GE(cleans.value().size(), 20u);
  for (size_t i = 0; i < cleans.value().size(); ++i) {
    EXPECT_EQ(cleans.value()[i].freedBytes, static_cast<std::int64_t>(i));
    EXPECT_EQ(cleans.value()[i].paths, paths);
  }
  // And it takes new rows.
  auto history = CleanHistory::open(file_);
  ASSERT_TRUE(history.ok());
  EXPECT_TRUE(history.value().record({.time = 1e9, .freedBytes = 1, .paths = {}, .failures = {}}).ok());
}

}  // namespace
