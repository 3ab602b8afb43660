#include "platform/oslog/logger.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace oslog {
namespace {

// Catches specifiers left in the text, arguments taken out of order, or a
// message cut short when it has fewer arguments than specifiers.
TEST(FormatLogMessage, SubstitutesPublicArgumentsInOrder) {
  EXPECT_EQ(formatLogMessage("a=%{public}s b=%{public}ld c=%{public}s", {"x", std::int64_t{-42}, "%{public}s"}),
            "a=x b=-42 c=%{public}s");
  EXPECT_EQ(formatLogMessage("only %{public}s and %{public}s", {"one"}), "only one and %{public}s");
  EXPECT_EQ(formatLogMessage("100% sure", {}), "100% sure");
}

// Catches a logger that writes, or formats, below the enabled level, and
// records that lose their subsystem, category or level.
TEST(Logger, WritesOnlyEnabledLevelsWithItsSubsystemAndCategory) {
  std::vector<LogRecord> records;
  setSink([&records](const LogRecord& record) { records.push_back(record); });
  const Logger log("app.Mossgate", "PathAllowlist");

  log.log(OSLogType::debug, "hidden %{public}s", "x");
  log.notice("shown %{public}s", "y");
  setMinimumLevel(OSLogType::error);
  EXPECT_FALSE(log.isEnabled(OSLogType::defaultType));
  log.notice("hidden %{public}s", "z");
  log.error("count %{public}ld", 3);
  setMinimumLevel(OSLogType::defaultType);
  setSink(nullptr);

  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].type, OSLogType::defaultType);
  EXPECT_EQ(records[0].subsystem, "app.Mossgate");
  EXPECT_EQ(records[0].category, "PathAllowlist");
  EXPECT_EQ(records[0].message, "shown y");
  EXPECT_EQ(records[1].type, OSLogType::error);
  EXPECT_EQ(records[1].message, "count 3");
}

}  // namespace
}  // namespace oslog
