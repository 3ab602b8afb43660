#pragma once

// Stand-in for the unified log's Logger. Messages take os_log-style format
// strings; the only specifiers are %{public}s (a string) and %{public}ld (an
// integer). Arguments are formatted only when the level is enabled.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace oslog {

enum class OSLogType {
  debug,
  info,
  defaultType,  // `default` is taken by the language
  error,
  fault,
};

struct LogRecord {
  OSLogType type;
  std::string subsystem;
  std::string category;
  std::string message;
};

using LogArgument = std::variant<std::string_view, std::int64_t>;

// Substitutes the arguments, in order, for the specifiers of `format`.
[[nodiscard]] std::string formatLogMessage(std::string_view format, std::initializer_list<LogArgument> arguments);

// A message as the journal and stderr record it, on one line: a line feed
// becomes \n, every other control byte (NUL included) \xHH, and "\" "\\".
[[nodiscard]] std::string escapedForOneLine(std::string_view message);

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  [[nodiscard]] bool isEnabled(OSLogType type) const;

  template <typename... Args>
  void log(OSLogType type, std::string_view format, const Args&... args) const {
    if (!isEnabled(type)) return;
    write(type, formatLogMessage(format, {toArgument(args)...}));
  }
  template <typename... Args>
  void notice(std::string_view format, const Args&... args) const {
    log(OSLogType::defaultType, format, args...);
  }
  template <typename... Args>
  void error(std::string_view format, const Args&... args) const {
    log(OSLogType::error, format, args...);
  }

 private:
  static LogArgument toArgument(std::string_view value) { return value; }
  static LogArgument toArgument(const std::string& value) { return std::string_view(value); }
  static LogArgument toArgument(const char* value) { return std::string_view(value); }
  template <typename Integer>
    requires std::is_integral_v<Integer>
  static LogArgument toArgument(Integer value) {
    return static_cast<std::int64_t>(value);
  }

  void write(OSLogType type, std::string message) const;

  std::string subsystem_;
  std::string category_;
};

// Process-wide log configuration: the lowest level that is recorded
// (default: OSLogType::defaultType, as the unified log keeps by default) and
// an optional sink that takes records instead of the journal or stderr.
void setMinimumLevel(OSLogType type);
using LogSink = std::function<void(const LogRecord&)>;
void setSink(LogSink sink);

}  // namespace oslog
