/*
 * Delivers each formatted message to one place: the installed sink if there is one, otherwise the
 * journal, or stderr when the journal is absent or refuses it. The level is checked before
 * formatting, and write() does not check it again. The sink gets the message raw, the other two
 * get it escaped. The minimum level and the sink are shared by every Logger in the process.
 */
#include "platform/oslog/logger.h"

#include <errno.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace oslog {

namespace {

std::atomic<OSLogType> minimumLevel{OSLogType::defaultType};

// The static here and the one in sink() are built on first use, so logging from another file's
// static initializer finds them ready.
std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}
LogSink& sink() {
  static LogSink current;
  return current;
}

int syslogPriority(OSLogType type) {
  switch (type) {
    case OSLogType::debug: return LOG_DEBUG;
    case OSLogType::info: return LOG_INFO;
    case OSLogType::defaultType: return LOG_NOTICE;
    case OSLogType::error: return LOG_ERR;
    case OSLogType::fault: return LOG_CRIT;
  }
  return LOG_NOTICE;
}

std::string_view levelName(OSLogType type) {
  switch (type) {
    case OSLogType::debug: return "Debug";
    case OSLogType::info: return "Info";
    case OSLogType::defaultType: return "Default";
    case OSLogType::error: return "Error";
    case OSLogType::fault: return "Fault";
  }
  return "Default";
}

// Asked on every write, so that a journal that starts later is used.
bool journalIsRunning() { return ::access("/run/systemd/journal/socket", W_OK) == 0; }

}  // namespace

std::string escapedForOneLine(std::string_view message) {
  std::string escaped;
  escaped.reserve(message.size());
  for (const char c : message) {
    // Unsigned, so that bytes of 0x80 and above, as in UTF-8 text, are not negative and taken for
    // control bytes where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    // Doubled so that a backslash and an n already in the message cannot be read as an escaped
    // line feed.
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Room for four characters and the terminating NUL: byte 0x1b becomes \x1b.
      char code[5];
      (void)std::snprintf(code, sizeof code, "\\x%02x", byte);
      escaped += code;
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

std::string formatLogMessage(std::string_view format, std::initializer_list<LogArgument> arguments) {
  static constexpr std::string_view kString = "%{public}s";
  static constexpr std::string_view kInteger = "%{public}ld";
  std::string message;
  message.reserve(format.size() + 64);
  auto next = arguments.begin();
  size_t i = 0;
  while (i < format.size()) {
    const std::string_view rest = format.substr(i);
    const bool isString = rest.starts_with(kString);
    const bool isInteger = rest.starts_with(kInteger);
    // The argument's own type decides how it is printed, not the specifier: 42 given for
    // %{public}s still prints 42. A specifier met once the arguments have run out is copied as it
    // stands, and surplus arguments are dropped.
    if ((isString || isInteger) && next != arguments.end()) {
      if (const auto* text = std::get_if<std::string_view>(&*next)) {
        message += *text;
      } else {
        message += std::to_string(std::get<std::int64_t>(*next));
      }
      ++next;
      i += isString ? kString.size() : kInteger.size();
    } else {
      message.push_back(format[i++]);
    }
  }
  return message;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(OSLogType type) const { return type >= minimumLevel.load(std::memory_order_relaxed); }

void Logger::write(OSLogType type, std::string message) const {
  {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
      // Runs with the mutex held: sink calls never overlap, and a sink must not log or call
      // setSink(), which would lock the same mutex again.
      sink()(LogRecord{type, subsystem_, category_, std::move(message)});
      return;
    }
  }
  // Escaped alike for both: a NUL would end the journal's MESSAGE early, and
  // a line feed would start a forged line on stderr.
  const std::string escaped = escapedForOneLine(message);
  if (journalIsRunning()) {
    const int status = ::sd_journal_send("MESSAGE=%s", escaped.c_str(), "PRIORITY=%d", syslogPriority(type),
                                         "SUBSYSTEM=%s", subsystem_.c_str(), "CATEGORY=%s", category_.c_str(),
                                         nullptr);
    if (status >= 0) return;
  }
  const std::string line = std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + "] <" +
                           std::string(levelName(type)) + "> [" + subsystem_ + ":" + category_ + "] " +
                           escaped + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void setMinimumLevel(OSLogType type) { minimumLevel.store(type, std::memory_order_relaxed); }

void setSink(LogSink newSink) {
  // Waits for a running sink call to end, so the old sink is no longer in use when it is replaced.
  std::lock_guard lock(sinkMutex());
  sink() = std::move(newSink);
}

}  // namespace oslog
