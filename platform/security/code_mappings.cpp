#include "platform/security/code_mappings.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/security/proc_text.h"

namespace security {

namespace {

// A line of maps:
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

struct stat asStat(const worker::FileStatus& status) {
  struct stat file {};
  file.st_dev = static_cast<dev_t>(status.device);
  file.st_ino = static_cast<ino_t>(status.inode);
  file.st_mode = status.mode;
  file.st_uid = status.uid;
  return file;
}

// The status of the file that `mapping` maps, from what map_files said of
// it (`listed`) or else from its path (see MappedFileSource).
std::optional<RunningCodeProblem> statMappedFile(const MappedFileSource& source, const Mapping& mapping,
                                                 const worker::MappedFile& listed, struct stat& file) {
  const int closedBecause = listed.error;
  if (closedBecause == 0) {
    file = asStat(listed.file);
    return std::nullopt;
  }
  if (closedBecause != EPERM && closedBecause != EACCES)
    return unverifiable("its mapping of " + mapping.path + " could not be opened (" + errorText(closedBecause) + ")");
  std::optional<worker::PathStatus> named;
  if (mapping.path.starts_with('/') && source.statPath) named = source.statPath(mapping.path);
  if (named && named->error == 0) {
    file = asStat(named->file);
    if (file.st_dev == mapping.device && file.st_ino == mapping.inode) return std::nullopt;
  }
  const bool somethingThere = named && named->error == 0;
  return unverifiable("its code from " + mapping.path + " could not be verified: /proc/PID/map_files is closed (" +
                      errorText(closedBecause) + "; opening it takes CAP_CHECKPOINT_RESTORE), and " +
                      (somethingThere ? "the file now at that path is not the one mapped" : "no file is at that path"));
}

// Whether an executable mapping's file may provide code: it is the signed
// executable, or only root can have written it.
bool mapsExecutable(const Mapping& mapping, const struct stat& executable) {
  return mapping.device == executable.st_dev && mapping.inode == executable.st_ino;
}

std::optional<RunningCodeProblem> mappedFileProblem(const MappedFileSource& source, const Mapping& mapping,
                                                    const worker::MappedFile& listed, const struct stat& executable) {
  struct stat file {};
  if (auto problem = statMappedFile(source, mapping, listed, file)) return problem;
  if (file.st_dev == executable.st_dev && file.st_ino == executable.st_ino) return std::nullopt;
  if (isTrustedCodeFile(file)) return std::nullopt;
  return RunningCodeProblem{RunningCodeFault::untrustedMapping,
                            "it runs code from " + mapping.path + ", a file that a user other than root could write"};
}

// Whether pages of a private mapping of a file hold bytes of their own. A
// page the process (or a tracer) wrote is its private copy: anonymous memory,
// which the page map shows present or swapped out and not a page of a file.
// (smaps counts the same as the mapping's "Anonymous:", but reads the page
// tables of every mapping of the process; this reads the code's alone.)
std::optional<RunningCodeProblem> changedPagesProblem(int pageMap, const Mapping& mapping) {
  constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
  constexpr std::uint64_t kSwapped = std::uint64_t{1} << 62;
  constexpr std::uint64_t kFileOrShared = std::uint64_t{1} << 61;
  const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::array<std::uint64_t, 512> entries{};
  std::uint64_t changed = 0;
  for (std::uint64_t page = mapping.start / pageSize; page < mapping.end / pageSize;) {
    const std::uint64_t wanted = std::min<std::uint64_t>(entries.size(), mapping.end / pageSize - page);
    const ssize_t got = ::pread(pageMap, entries.data(), wanted * sizeof(std::uint64_t),
                                static_cast<off_t>(page * sizeof(std::uint64_t)));
    if (got <= 0 || got % sizeof(std::uint64_t) != 0)
      return unverifiable("the pages of its code from " + mapping.path + " could not be read");
    const auto count = static_cast<std::uint64_t>(got) / sizeof(std::uint64_t);
    for (std::uint64_t i = 0; i < count; ++i) {
      changed += (entries[i] & (kPresent | kSwapped)) != 0 && (entries[i] & kFileOrShared) == 0 ? 1 : 0;
    }
    page += count;
  }
  if (changed == 0) return std::nullopt;
  return RunningCodeProblem{RunningCodeFault::modifiedCode, "its code from " + mapping.path +
                                                                " was changed in memory (" + std::to_string(changed) +
                                                                " page(s) written since it was mapped)"};
}

}  // namespace

std::optional<RunningCodeProblem> mappedCodeProblem(const ProcessFiles& files, const struct stat& executable,
                                                   const MappedFileSource& mapped) {
  // First every executable mapping of a file, so that the monitor is asked
  // about all their files at once.
  std::vector<Mapping> code;
  bool tooMany = false;
  const bool read = readLines(files.maps, [&](std::string_view line) {
    auto mapping = parseMapping(line);
    if (!mapping) return false;
    if (!mapping->executable || mapping->inode == 0) return true;
    if (code.size() == worker::kMaxMappedFiles) {
      tooMany = true;
      return false;
    }
    code.push_back(std::move(*mapping));
    return true;
  });
  if (tooMany)
    return unverifiable("it maps code from more than " + std::to_string(worker::kMaxMappedFiles) +
                        " places, more than are checked");
  if (!read) return unverifiable("its memory map could not be read");

  std::vector<worker::MappedRange> others;
  for (const Mapping& mapping : code) {
    if (!mapsExecutable(mapping, executable)) others.push_back({mapping.start, mapping.end});
  }
  std::optional<std::vector<worker::MappedFile>> listed;
  if (!others.empty()) {
    if (mapped.statMappings) listed = mapped.statMappings(others);
    if (!listed || listed->size() != others.size()) return unverifiable("the files of its code could not be looked up");
  }
  size_t next = 0;
  for (const Mapping& mapping : code) {
    if (!mapsExecutable(mapping, executable)) {
      if (auto problem = mappedFileProblem(mapped, mapping, (*listed)[next++], executable)) return problem;
    }
    if (auto problem = changedPagesProblem(files.pageMap, mapping)) return problem;
  }
  return std::nullopt;
}

}  // namespace security
