#include "companion/clean_history.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

namespace mossgate::companion {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

// One row per clean; the lists are JSON arrays of strings.
constexpr char kSchema[] =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS cleans ("
    "  id INTEGER PRIMARY KEY,"
    "  time REAL NOT NULL,"
    "  freed_bytes INTEGER NOT NULL,"
    "  paths TEXT NOT NULL,"
    "  failures TEXT NOT NULL);";

// sqlite3_close refuses while a statement is open, so each one is held in a local Statement that
// ends with its function.
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { (void)sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The mask keeps the low byte, the primary code: SQLITE_IOERR_SHMSIZE is 4874, and 4874 & 0xff is
// 10, SQLITE_IOERR. Such an error counts as a full disk through ENOSPC instead.
std::string databaseProblem(sqlite3* database, const std::filesystem::path& file, std::string_view doing) {
  // A write that runs short of space is SQLITE_FULL, but growing the WAL
  // index on a full disk is an I/O error: both are a full disk to a person.
  const bool diskFull =
      (sqlite3_extended_errcode(database) & 0xff) == SQLITE_FULL || sqlite3_system_errno(database) == ENOSPC;
  return "cannot " + std::string(doing) + " the history " + file.string() + ": " +
         (diskFull ? "the disk is full" : sqlite3_errmsg(database));
}

// Paths need not be valid UTF-8, on which dump throws by default. With replace, a bad byte is
// stored as U+FFFD, so that path no longer matches the name on disk.
std::string jsonList(const std::vector<std::string>& items) {
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Parsing without exceptions turns bad text into a discarded value, which is not an array, so a
// damaged list reads as empty and the rest of its row is kept.
std::vector<std::string> listFromJson(const unsigned char* text) {
  if (text == nullptr) return {};
  const auto parsed = nlohmann::json::parse(reinterpret_cast<const char*>(text), nullptr, false);
  std::vector<std::string> items;
  if (!parsed.is_array()) return items;
  for (const auto& item : parsed) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

std::optional<std::filesystem::path> defaultHistoryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over: XDG_DATA_HOME=data falls through to HOME.
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "mossgate" / "history.sqlite3";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "mossgate" / "history.sqlite3";
  }
  return std::nullopt;
}

Result<CleanHistory> CleanHistory::open(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return Problem{"cannot create " + file.parent_path().string() + ": " + error.message()};
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite can hand back a handle even when opening fails, and it must be closed, so it is owned
  // before the result is checked.
  std::unique_ptr<sqlite3, Closer> database(raw);
  if (opened != SQLITE_OK) return Problem{databaseProblem(raw, file, "open")};
  (void)sqlite3_busy_timeout(database.get(), kBusyTimeoutMilliseconds);
  // Runs on every open, hence IF NOT EXISTS. The busy timeout is set first because these
  // statements may have to wait for another connection's lock.
  if (sqlite3_exec(database.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Problem{databaseProblem(database.get(), file, "prepare")};
  }
  return CleanHistory(file, std::move(database));
}

Status CleanHistory::record(const CleanRecord& clean) {
  sqlite3* database = database_.get();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(database, "INSERT INTO cleans (time, freed_bytes, paths, failures) VALUES (?, ?, ?, ?)", -1,
                         &raw, nullptr) != SQLITE_OK) {
    return Problem{databaseProblem(database, file_, "write")};
  }
  const Statement insert(raw);
  const std::string paths = jsonList(clean.paths);
  const std::string failures = jsonList(clean.failures);
  (void)sqlite3_bind_double(raw, 1, clean.time);
  (void)sqlite3_bind_int64(raw, 2, clean.freedBytes);
  (void)sqlite3_bind_text(raw, 3, paths.data(), static_cast<int>(paths.size()), SQLITE_TRANSIENT);
  (void)sqlite3_bind_text(raw, 4, failures.data(), static_cast<int>(failures.size()), SQLITE_TRANSIENT);
  // One statement is one transaction: the row is there whole or not at all.
  if (sqlite3_step(raw) != SQLITE_DONE) return Problem{databaseProblem(database, file_, "write")};
  return {};
}

Result<std::vector<CleanRecord>> CleanHistory::cleans() const {
  sqlite3* database = database_.get();
  sqlite3_stmt* raw = nullptr;
  // The id breaks ties, so cleans with equal times keep a fixed order.
  if (sqlite3_prepare_v2(database, "SELECT time, freed_bytes, paths, failures FROM cleans ORDER BY time, id", -1, &raw,
                         nullptr) != SQLITE_OK) {
    return Problem{databaseProblem(database, file_, "read")};
  }
  const Statement select(raw);
  std::vector<CleanRecord> records;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
    records.push_back({.time = sqlite3_column_double(raw, 0),
                       .freedBytes = sqlite3_column_int64(raw, 1),
                       .paths = listFromJson(sqlite3_column_text(raw, 2)),
                       .failures = listFromJson(sqlite3_column_text(raw, 3))});
  }
  // The loop also ends on an error; the rows read so far are then dropped, not returned as if
  // complete.
  if (step != SQLITE_DONE) return Problem{databaseProblem(database, file_, "read")};
  return records;
}

Result<std::vector<CleanRecord>> readHistory(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::vector<CleanRecord>{};
  auto history = CleanHistory::open(file);
  if (!history.ok()) return history.failure();
  return history.value().cleans();
}

}  // namespace mossgate::companion
