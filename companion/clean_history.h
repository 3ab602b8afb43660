#pragma once

// The record of every clean, kept in SQLite under $XDG_DATA_HOME/mossgate/
// (~/.local/share/mossgate/ by default). Each clean is one row written in one
// transaction, so a crash leaves the history as it was before or after it.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"

namespace mossgate::companion {

struct CleanRecord {
  double time = 0;  // seconds since the Unix epoch
  std::int64_t freedBytes = 0;
  std::vector<std::string> paths;     // what was asked for
  std::vector<std::string> failures;  // the helper's failure and refusal lines
};

// The history file for the current user: $XDG_DATA_HOME/mossgate/history.sqlite3,
// else $HOME/.local/share/mossgate/history.sqlite3; empty when neither is set.
[[nodiscard]] std::optional<std::filesystem::path> defaultHistoryPath();

class CleanHistory {
 public:
  // Opens the history, creating its directory and table when missing.
  [[nodiscard]] static Result<CleanHistory> open(const std::filesystem::path& file);

  [[nodiscard]] Status record(const CleanRecord& clean);
  // Every clean, oldest first.
  [[nodiscard]] Result<std::vector<CleanRecord>> cleans() const;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  struct Closer {
    void operator()(sqlite3* database) const { (void)sqlite3_close(database); }
  };
  CleanHistory(std::filesystem::path file, std::unique_ptr<sqlite3, Closer> database)
      : file_(std::move(file)), database_(std::move(database)) {}

  std::filesystem::path file_;
  std::unique_ptr<sqlite3, Closer> database_;
};

// Reads the history if there is one; no file is an empty history.
[[nodiscard]] Result<std::vector<CleanRecord>> readHistory(const std::filesystem::path& file);

}  // namespace mossgate::companion
