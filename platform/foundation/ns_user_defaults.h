#pragma once

// Stand-in for NSUserDefaults with a suite name: a named key-value store that
// separate processes share. Each suite is one SQLite database under the
// user's configuration directory ($XDG_CONFIG_HOME, else ~/.config), in
// "defaults/<suite>.sqlite". Values keep their kind: data stays data and text
// stays text, so dataForKey: yields nothing for a text value.
//
// Every call opens the database, does its one job and closes it again, so a
// value written by another process is seen by the next read. Reads open the
// database read-only and never create, migrate or change it; a missing
// database or table simply holds no values. Writes are single statements in
// WAL mode, so one writer and any number of readers can work at the same time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/data.h"

namespace foundation {

class NSUserDefaults {
 public:
  // initWithSuiteName:. Empty when the name is refused (empty, NSGlobalDomain,
  // anything but letters, digits, '.', '-' and '_', or starting with '.') or
  // when there is no configuration directory to keep suites in.
  [[nodiscard]] static std::unique_ptr<NSUserDefaults> initWithSuiteName(std::string_view suiteName);

  // The bytes stored under `key` when they were stored as data.
  [[nodiscard]] std::optional<Data> dataForKey(std::string_view key) const;
  // The text stored under `key` when it was stored as text.
  [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;

  // setObject:forKey: for a data and a text value; false when the value could
  // not be stored (the earlier value, if any, is then left as it was).
  [[nodiscard]] bool setObject(const Data& value, std::string_view key);
  [[nodiscard]] bool setObject(std::string_view value, std::string_view key);
  [[nodiscard]] bool removeObjectForKey(std::string_view key);

  // Where this suite's database lives (whether or not it exists yet).
  [[nodiscard]] const std::string& databasePath() const { return databasePath_; }

 private:
  explicit NSUserDefaults(std::string databasePath) : databasePath_(std::move(databasePath)) {}

  std::string databasePath_;
};

}  // namespace foundation
