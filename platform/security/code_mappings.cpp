#include "platform/security/code_mappings.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/posix/unique_fd.h"
#include "platform/security/proc_text.h"

namespace security {

namespace {

// A line of smaps that starts a mapping:
// "55cc52de4000-55cc52e08000 r-xp 00004000 fe:00 247476 /usr/bin/grep".
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool executable = false;
  dev_t device = 0;
  ino_t inode = 0;   // 0 for memory of no file: anonymous memory, the stack, the vDSO
  std::string path;  // as the kernel names the file to its reader; may end in " (deleted)"
};

std::optional<Mapping> parseMapping(std::string_view line) {
  Mapping mapping;
  const std::string_view range = takeField(line);
  const std::string_view permissions = takeField(line);
  (void)takeField(line);  // offset
  const std::string_view device = takeField(line);
  const std::string_view inode = takeField(line);
  const size_t dash = range.find('-');
  const size_t colon = device.find(':');
  unsigned int major = 0;
  unsigned int minor = 0;
  if (permissions.size() != 4 || dash == std::string_view::npos || colon == std::string_view::npos ||
      !parseNumber(range.substr(0, dash), mapping.start, 16) ||
      !parseNumber(range.substr(dash + 1), mapping.end, 16) ||
      !parseNumber(device.substr(0, colon), major, 16) || !parseNumber(device.substr(colon + 1), minor, 16) ||
      !parseNumber(inode, mapping.inode))
    return std::nullopt;
  mapping.executable = permissions[2] == 'x';
  mapping.device = makedev(major, minor);
  mapping.path = line;  // the rest of the line, spaces and all
  return mapping;
}

std::string errorText(int error) { return std::generic_category().message(error); }

RunningCodeProblem unverifiable(std::string detail) {
  return {RunningCodeFault::unreadable, std::move(detail)};
}

// The status of the file that `mapping` maps. Through map_files/, which opens
// what is mapped whatever its path names by now. Opening those takes
// CAP_CHECKPOINT_RESTORE (or CAP_SYS_ADMIN) in the initial user namespace,
// which a container may not give the checker; then through the path the
// mapping shows, when what is there has the mapped device and inode: while
// the mapping holds the file, no other file on that device has its number.
std::optional<RunningCodeProblem> statMappedFile(int processDirectory, const Mapping& mapping, struct stat& file) {
  std::array<char, 64> entry{};
  const auto written = std::snprintf(entry.data(), entry.size(), "map_files/%llx-%llx",
                                     static_cast<unsigned long long>(mapping.start),
                                     static_cast<unsigned long long>(mapping.end));
  if (written <= 0 || static_cast<size_t>(written) >= entry.size()) return unverifiable("a mapping is out of range");
  const posix::UniqueFd mapped(::openat(processDirectory, entry.data(), O_PATH | O_CLOEXEC));
  const int closedBecause = errno;
  if (mapped) {
    if (::fstat(mapped.get(), &file) == 0) return std::nullopt;
    return unverifiable("its mapping of " + mapping.path + " could not be read (" + errorText(errno) + ")");
  }
  if (closedBecause != EPERM && closedBecause != EACCES)
    return unverifiable("its mapping of " + mapping.path + " could not be opened (" + errorText(closedBecause) + ")");
  const posix::UniqueFd named(mapping.path.starts_with('/')
                                  ? ::open(mapping.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                  : -1);
  if (named && ::fstat(named.get(), &file) == 0 && file.st_dev == mapping.device && file.st_ino == mapping.inode)
    return std::nullopt;
  return unverifiable("its code from " + mapping.path + " could not be verified: /proc/PID/map_files is closed (" +
                      errorText(closedBecause) + "; opening it takes CAP_CHECKPOINT_RESTORE), and " +
                      (named ? "the file now at that path is not the one mapped" : "no file is at that path"));
}

// Whether an executable mapping's file may provide code: it is the signed
// executable, or only root can have written it.
std::optional<RunningCodeProblem> mappedFileProblem(int processDirectory, const Mapping& mapping,
                                                    const struct stat& executable) {
  if (mapping.device == executable.st_dev && mapping.inode == executable.st_ino) return std::nullopt;
  struct stat file {};
  if (auto problem = statMappedFile(processDirectory, mapping, file)) return problem;
  if (file.st_dev == executable.st_dev && file.st_ino == executable.st_ino) return std::nullopt;
  if (isTrustedCodeFile(file)) return std::nullopt;
  return RunningCodeProblem{RunningCodeFault::untrustedMapping,
                            "it runs code from " + mapping.path + ", a file that a user other than root could write"};
}

}  // namespace

std::optional<RunningCodeProblem> mappedCodeProblem(int processDirectory, const struct stat& executable) {
  std::optional<RunningCodeProblem> problem;
  // The executable mapping of a file whose "Anonymous:" line is still to come.
  std::optional<Mapping> awaited;
  const bool read = readLines(processDirectory, "smaps", [&](std::string_view line) {
    std::string_view rest = line;
    const std::string_view first = takeField(rest);
    if (!first.ends_with(':')) {
      if (awaited) {
        problem = unverifiable("its memory map does not count the changed pages of " + awaited->path);
        return false;
      }
      auto mapping = parseMapping(line);
      if (!mapping) {
        problem = unverifiable("its memory map could not be read");
        return false;
      }
      if (!mapping->executable || mapping->inode == 0) return true;
      problem = mappedFileProblem(processDirectory, *mapping, executable);
      awaited = std::move(mapping);
      return !problem;
    }
    if (!awaited || first != "Anonymous:") return true;
    std::uint64_t kilobytes = 0;
    if (!parseNumber(takeField(rest), kilobytes)) {
      problem = unverifiable("its memory map could not be read");
      return false;
    }
    if (kilobytes > 0) {
      problem = RunningCodeProblem{RunningCodeFault::modifiedCode,
                                   "its code from " + awaited->path + " was changed in memory (" +
                                       std::to_string(kilobytes) + " kB written since it was mapped)"};
      return false;
    }
    awaited.reset();
    return true;
  });
  if (problem) return problem;
  if (!read) return unverifiable("its memory map could not be read");
  if (awaited) return unverifiable("its memory map does not count the changed pages of " + awaited->path);
  return std::nullopt;
}

}  // namespace security
