#include "platform/foundation/ns_user_defaults.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/foundation/ns_home_directory.h"
#include "platform/oslog/logger.h"
#include "platform/posix/unique_fd.h"

namespace foundation {
namespace {

constexpr std::size_t kMaximumSuiteNameLength = 200;
// How long a call waits for another process's lock before giving up.
constexpr int kBusyTimeoutMilliseconds = 5000;

struct DatabaseCloser {
  void operator()(sqlite3* database) const { (void)sqlite3_close_v2(database); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { (void)sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The suite name becomes a file name, so it must not be able to leave the
// defaults directory or name a hidden or special file.
bool isAcceptableSuiteName(std::string_view name) {
  if (name.empty() || name.size() > kMaximumSuiteNameLength || name.front() == '.') return false;
  if (name == "NSGlobalDomain") return false;
  for (const char c : name) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// $XDG_CONFIG_HOME when it is absolute (relative values are to be ignored),
// else ~/.config from $HOME or the passwd entry.
std::optional<std::string> configurationDirectory() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); isAbsolute(xdg)) return std::string(xdg);
  if (const char* home = std::getenv("HOME"); isAbsolute(home) && std::string_view(home) != "/") {
    return std::string(home) + "/.config";
  }
  const std::string home = NSHomeDirectory();
  if (home == "/") return std::nullopt;
  return home + "/.config";
}

Statement prepare(sqlite3* database, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(database, sql.data(), static_cast<int>(sql.size()), 0, &statement, nullptr) != SQLITE_OK) {
    (void)sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

bool bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

// Read-only and without following a link in place of the database: a reader
// must never create the file, and must not be pointed elsewhere.
Database openForReading(const std::string& path) {
  sqlite3* raw = nullptr;
  const int status = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  Database database(raw);
  if (status != SQLITE_OK) return nullptr;
  (void)sqlite3_busy_timeout(database.get(), kBusyTimeoutMilliseconds);
  return database;
}

bool makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

const oslog::Logger& defaultsLog() {
  static const oslog::Logger logger("foundation", "NSUserDefaults");
  return logger;
}

// What every SQLite database file starts with; an empty file is a database
// not yet written.
constexpr char kDatabaseHeader[] = "SQLite format 3";

// True when the open file has content that is not an SQLite database.
bool holdsSomethingElse(int fd) {
  char header[sizeof kDatabaseHeader] = {};
  const ssize_t length = ::pread(fd, header, sizeof header, 0);
  if (length <= 0) return false;
  return static_cast<std::size_t>(length) < sizeof header ||
         std::memcmp(header, kDatabaseHeader, sizeof kDatabaseHeader) != 0;
}

// "20260716T120000Z": sorts by time and is a plain file name.
std::string timestampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "unknown-time";
  if (::gmtime_r(&now, &parts) != nullptr) (void)std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Moves a file that is not a database out of the suite's place, with the
// time in its name, so the next write starts a fresh database and the old
// bytes are kept for whoever wants to look at them. Only the file found
// corrupt through `fd` is moved: one that another writer has put in its
// place meanwhile stays. The log and index that belonged to it go with it.
bool moveAside(const std::string& path, int fd) {
  struct stat opened{};
  struct stat current{};
  if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &current) != 0) return false;
  if (opened.st_dev != current.st_dev || opened.st_ino != current.st_ino) return true;
  const std::string asideSuffix = ".corrupt-" + timestampNow();
  const std::string aside = path + asideSuffix;
  // A name already taken (two in one second) is not overwritten.
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) return false;
  for (const char* companion : {"-wal", "-shm"}) {
    (void)::renameat2(AT_FDCWD, (path + companion).c_str(), AT_FDCWD, (aside + companion).c_str(),
                      RENAME_NOREPLACE);
  }
  defaultsLog().error("%{public}s was not a database; moved aside to %{public}s and started afresh", path, aside);
  return true;
}

// Creates the suite's database on first write, private to the user, then
// turns on WAL so readers never wait for this writer. A file in its place
// that is not a database is moved aside first, never written over.
Database openForWriting(const std::string& path) {
  const std::string directory = path.substr(0, path.rfind('/'));
  if (!makeDirectories(directory)) return nullptr;
  for (int attempt = 0;; ++attempt) {
    // Create the file with private permissions before SQLite sees it;
    // O_NOFOLLOW refuses a link planted in its place.
    posix::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return nullptr;
    if (!holdsSomethingElse(file.get())) break;
    if (attempt > 0 || !moveAside(path, file.get())) return nullptr;
  }
  sqlite3* raw = nullptr;
  const int status = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  Database database(raw);
  if (status != SQLITE_OK) return nullptr;
  (void)sqlite3_busy_timeout(database.get(), kBusyTimeoutMilliseconds);
  int persistWal = 1;
  (void)sqlite3_file_control(database.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);
  // The value column has no declared type, hence no affinity: each value keeps
  // the storage class it was written with, a BLOB for data and TEXT for text
  // (a declared type such as ANY would turn text that looks like a number
  // into a number).
  constexpr const char* kSetUp =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID;";
  if (sqlite3_exec(database.get(), kSetUp, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
  return database;
}

// The value under `key` if it has the given SQLite storage class.
template <class Value>
std::optional<Value> readValue(const std::string& path, std::string_view key, int storageClass) {
  Database database = openForReading(path);
  if (!database) return std::nullopt;
  // A database without the table (never written, or not ours) holds nothing.
  Statement statement = prepare(database.get(), "SELECT value FROM defaults WHERE key = ?1");
  if (!statement || !bindText(statement.get(), 1, key)) return std::nullopt;
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  if (sqlite3_column_type(statement.get(), 0) != storageClass) return std::nullopt;
  // The pointer before the size, as SQLite asks; a zero-length value has no pointer.
  const void* bytes = storageClass == SQLITE_BLOB ? sqlite3_column_blob(statement.get(), 0)
                                                  : static_cast<const void*>(sqlite3_column_text(statement.get(), 0));
  const int size = sqlite3_column_bytes(statement.get(), 0);
  if (bytes == nullptr || size <= 0) return Value{};
  const auto* first = static_cast<const typename Value::value_type*>(bytes);
  return Value(first, first + size);
}

template <class Bind>
bool writeValue(const std::string& path, std::string_view key, Bind bindValue) {
  Database database = openForWriting(path);
  if (!database) return false;
  // One statement, so the old value is replaced atomically or not at all.
  Statement statement = prepare(database.get(),
                                "INSERT INTO defaults (key, value) VALUES (?1, ?2) "
                                "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  if (!statement || !bindText(statement.get(), 1, key) || !bindValue(statement.get())) return false;
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return false;
  // Fold the write into the database and empty the log (the file stays, so
  // readers need not create it): the first reader after this process ends
  // would otherwise replay the whole log, a cost that grows with the value.
  // A reader holding it up only means the next writer does this instead.
  (void)sqlite3_wal_checkpoint_v2(database.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return true;
}

}  // namespace

std::unique_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(std::string_view suiteName) {
  if (!isAcceptableSuiteName(suiteName)) return nullptr;
  const auto directory = configurationDirectory();
  if (!directory) return nullptr;
  return std::unique_ptr<NSUserDefaults>(
      new NSUserDefaults(*directory + "/defaults/" + std::string(suiteName) + ".sqlite"));
}

std::optional<Data> NSUserDefaults::dataForKey(std::string_view key) const {
  return readValue<Data>(databasePath_, key, SQLITE_BLOB);
}

std::optional<std::string> NSUserDefaults::stringForKey(std::string_view key) const {
  return readValue<std::string>(databasePath_, key, SQLITE_TEXT);
}

bool NSUserDefaults::setObject(const Data& value, std::string_view key) {
  return writeValue(databasePath_, key, [&value](sqlite3_stmt* statement) {
    // A non-null pointer even for no bytes: SQLite binds NULL for a null one.
    static constexpr std::uint8_t kNoBytes = 0;
    const void* bytes = value.empty() ? &kNoBytes : value.data();
    return sqlite3_bind_blob64(statement, 2, bytes, value.size(), SQLITE_TRANSIENT) == SQLITE_OK;
  });
}

bool NSUserDefaults::setObject(std::string_view value, std::string_view key) {
  return writeValue(databasePath_, key, [value](sqlite3_stmt* statement) { return bindText(statement, 2, value); });
}

bool NSUserDefaults::removeObjectForKey(std::string_view key) {
  Database database = openForWriting(databasePath_);
  if (!database) return false;
  Statement statement = prepare(database.get(), "DELETE FROM defaults WHERE key = ?1");
  if (!statement || !bindText(statement.get(), 1, key)) return false;
  return sqlite3_step(statement.get()) == SQLITE_DONE;
}

}  // namespace foundation
