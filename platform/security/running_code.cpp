#include "platform/security/running_code.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace security {

namespace {

// The variables glibc's dynamic loader acts on (rtld.c and the tunables);
// each can put other code into the process or change how it is bound.
constexpr std::array<std::string_view, 21> kLoaderVariables = {
    "GLIBC_TUNABLES",     "LD_ASSUME_KERNEL", "LD_AUDIT",           "LD_BIND_NOT",
    "LD_BIND_NOW",        "LD_DEBUG",         "LD_DEBUG_OUTPUT",    "LD_DYNAMIC_WEAK",
    "LD_HWCAP_MASK",      "LD_LIBRARY_PATH",  "LD_ORIGIN_PATH",     "LD_PREFER_MAP_32BIT_EXEC",
    "LD_PRELOAD",         "LD_PROFILE",       "LD_PROFILE_OUTPUT",  "LD_SHOW_AUXV",
    "LD_TRACE_LOADED_OBJECTS", "LD_TRACE_PRELINKING", "LD_USE_LOAD_BIAS", "LD_VERBOSE",
    "LD_WARN",
};
constexpr size_t kLongestLoaderVariable =
    std::max_element(kLoaderVariables.begin(), kLoaderVariables.end(), [](auto a, auto b) {
      return a.size() < b.size();
    })->size();

// Calls `take` with each piece of the file `name` below `directory` as it is
// read; false when it cannot be read to its end (or `take` says stop).
bool readInPieces(int directory, const char* name, const std::function<bool(std::string_view)>& take) {
  const posix::UniqueFd file(::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return false;
  std::array<char, 16 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!take(std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
  }
}

// Calls `take` with each line (without its line feed); false as readInPieces.
// A line longer than any /proc line can be is a reason to stop.
bool readLines(int directory, const char* name, const std::function<bool(std::string_view)>& take) {
  constexpr size_t kLongestLine = 8 * 1024;  // a maps line: its fields and a path of at most PATH_MAX
  std::string line;
  const bool read = readInPieces(directory, name, [&](std::string_view piece) {
    while (!piece.empty()) {
      const size_t end = piece.find('\n');
      line.append(piece.substr(0, end));
      if (line.size() > kLongestLine) return false;
      if (end == std::string_view::npos) return true;
      if (!take(line)) return false;
      line.clear();
      piece.remove_prefix(end + 1);
    }
    return true;
  });
  return read && (line.empty() || take(line));
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The next field of a /proc line, up to a space; removes it and the spaces after it.
std::string_view takeField(std::string_view& line) {
  const size_t end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return field;
}

std::optional<RunningCodeFault> tracerFault(int processDirectory) {
  std::optional<bool> traced;
  const bool read = readLines(processDirectory, "status", [&](std::string_view line) {
    constexpr std::string_view kTracer = "TracerPid:";
    if (!line.starts_with(kTracer)) return true;
    line.remove_prefix(kTracer.size());
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    pid_t tracer = 0;
    if (parseNumber(line, tracer)) traced = tracer != 0;
    return false;
  });
  (void)read;  // stops early on purpose once the line is found
  if (!traced) return RunningCodeFault::unreadable;
  return *traced ? std::optional(RunningCodeFault::traced) : std::nullopt;
}

// Reads the environment as the process received it, entry by entry, keeping
// no more of each than the longest name looked for: a hostile client may
// hand itself megabytes of environment.
std::optional<RunningCodeFault> environmentFault(int processDirectory) {
  std::string name;
  bool inName = true;
  bool found = false;
  const bool read = readInPieces(processDirectory, "environ", [&](std::string_view piece) {
    for (const char c : piece) {
      if (c == '\0') {
        name.clear();
        inName = true;
      } else if (!inName) {
        continue;
      } else if (c == '=') {
        name += c;
        if (isLoaderVariable(name)) found = true;
        inName = false;
      } else if (name.size() > kLongestLoaderVariable) {
        inName = false;  // too long to be one of them
      } else {
        name += c;
      }
      if (found) return false;
    }
    return true;
  });
  if (found) return RunningCodeFault::loaderVariable;
  if (!read) return RunningCodeFault::unreadable;
  return std::nullopt;
}

// One executable mapping of a file ("55cc52de4000-55cc52e08000 r-xp 00004000
// fe:00 247476 /usr/bin/grep"): whether it is the signed executable or a
// trusted file. The file is judged by what is mapped, opened through
// map_files/, never by the path, which may name another file by now.
bool mappingIsTrusted(int processDirectory, std::string_view line, const struct stat& executable) {
  const std::string_view range = takeField(line);
  const std::string_view permissions = takeField(line);
  (void)takeField(line);  // offset
  (void)takeField(line);  // device
  const std::string_view inode = takeField(line);
  if (permissions.size() != 4 || permissions[2] != 'x') return true;
  ino_t number = 0;
  if (!parseNumber(inode, number)) return false;
  // The vDSO and other mappings of no file; anonymous memory is the
  // process's own to fill, and only its own code could have filled it.
  if (number == 0) return true;
  const size_t dash = range.find('-');
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (dash == std::string_view::npos || !parseNumber(range.substr(0, dash), start, 16) ||
      !parseNumber(range.substr(dash + 1), end, 16))
    return false;
  std::array<char, 64> entry{};
  const auto written = std::snprintf(entry.data(), entry.size(), "map_files/%llx-%llx",
                                     static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  if (written <= 0 || static_cast<size_t>(written) >= entry.size()) return false;
  const posix::UniqueFd mapped(::openat(processDirectory, entry.data(), O_PATH | O_CLOEXEC));
  struct stat file {};
  if (!mapped || ::fstat(mapped.get(), &file) != 0) return false;
  if (file.st_dev == executable.st_dev && file.st_ino == executable.st_ino) return true;
  return isTrustedCodeFile(file);
}

std::optional<RunningCodeFault> mappingFault(int processDirectory, const struct stat& executable) {
  bool untrusted = false;
  const bool read = readLines(processDirectory, "maps", [&](std::string_view line) {
    untrusted = !mappingIsTrusted(processDirectory, line, executable);
    return !untrusted;
  });
  if (untrusted) return RunningCodeFault::untrustedMapping;
  if (!read) return RunningCodeFault::unreadable;
  return std::nullopt;
}

}  // namespace

bool isLoaderVariable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::find(kLoaderVariables.begin(), kLoaderVariables.end(), name) != kLoaderVariables.end();
}

bool isTrustedCodeFile(const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_uid == 0 && (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<RunningCodeFault> runningCodeFault(int processDirectory, const struct stat& executable) {
  if (auto fault = tracerFault(processDirectory)) return fault;
  if (auto fault = environmentFault(processDirectory)) return fault;
  return mappingFault(processDirectory, executable);
}

}  // namespace security
