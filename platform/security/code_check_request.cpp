#include "platform/security/code_check_request.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/posix/unique_fd.h"
#include "platform/security/worker_wire.h"

namespace security {

namespace {

using worker::FileStatus;
using worker::MappedFile;

FileStatus fileStatus(const struct stat& file) {
  return {.device = static_cast<std::uint64_t>(file.st_dev),
          .inode = static_cast<std::uint64_t>(file.st_ino),
          .mode = file.st_mode,
          .uid = file.st_uid};
}

// The files of the mappings the worker asks about, through map_files:
// what is mapped, whatever its path says now. The entries are named here,
// from the numbers; nothing the client wrote is read.
std::vector<MappedFile> statMappings(int processDirectory, std::span<const worker::MappedRange> ranges) {
  std::vector<MappedFile> files;
  files.reserve(ranges.size());
  const posix::UniqueFd directory(::openat(processDirectory, "map_files", O_PATH | O_DIRECTORY | O_CLOEXEC));
  const int closedBecause = directory ? 0 : errno;
  for (const worker::MappedRange& range : ranges) {
    MappedFile mapped{.start = range.start, .end = range.end, .error = closedBecause, .file = {}};
    std::array<char, 40> name{};
    (void)std::snprintf(name.data(), name.size(), "%llx-%llx", static_cast<unsigned long long>(range.start),
                        static_cast<unsigned long long>(range.end));
    struct stat file {};
    if (mapped.error == 0) {
      // Follows the kernel's link to the mapped file itself.
      if (::fstatat(directory.get(), name.data(), &file, 0) == 0) {
        mapped.file = fileStatus(file);
      } else {
        mapped.error = errno;
      }
    }
    files.push_back(mapped);
  }
  return files;
}

// The worker asks after a path of its memory map when map_files is closed:
// what is there now, not following a link. It stays a path, to be opened as
// one; nothing else is made of it.
worker::PathStatus statPath(std::string_view path) {
  worker::PathStatus answer;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    answer.error = EINVAL;
    return answer;
  }
  const posix::UniqueFd named(::open(std::string(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat file {};
  if (!named || ::fstat(named.get(), &file) != 0) {
    answer.error = errno != 0 ? errno : ENOENT;
    return answer;
  }
  answer.file = fileStatus(file);
  return answer;
}

// The statuses the worker's checks can reach; any other is a worker that lies.
bool isRunningVerdict(OSStatus status) { return status == errSecSuccess || status == errSecCSGuestInvalid; }
bool isStaticVerdict(OSStatus status) {
  return status == errSecSuccess || status == errSecCSUnsigned || status == errSecCSSignatureFailed ||
         status == errSecCSReqFailed || status == errSecCSReqInvalid || status == errSecCSStaticCodeNotFound;
}

CodeCheckOutcome workerFailed(std::string why) {
  return {.kind = CodeCheckOutcome::Kind::workerFailed, .status = errSecCSInternalError, .detail = std::move(why)};
}

}  // namespace

CodeCheckOutcome requestCodeCheck(const ParserWorker& worker, int processDirectory, int executable,
                                  std::string_view requirement, bool checkStatic,
                                  std::span<const pollfd> abandonWhen) {
  const auto problem = [](std::string detail) {
    return CodeCheckOutcome{.kind = CodeCheckOutcome::Kind::runningProblem, .status = errSecCSGuestInvalid,
                            .detail = std::move(detail)};
  };
  const auto openFile = [processDirectory](const char* name) {
    return posix::UniqueFd(::openat(processDirectory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  };
  const posix::UniqueFd status = openFile("status");
  struct stat statusFile {};
  if (!status || ::fstat(status.get(), &statusFile) != 0) return problem("its status could not be read");
  const posix::UniqueFd environment = openFile("environ");
  if (!environment) return problem("its environment could not be read");
  const posix::UniqueFd maps = openFile("maps");
  if (!maps) return problem("its memory map could not be read");
  const posix::UniqueFd pageMap = openFile("pagemap");
  if (!pageMap)
    return problem("its page map could not be opened (" + std::generic_category().message(errno) + ")");

  const worker::CodeCheckRequest request{
      .statusOwner = statusFile.st_uid, .checkStatic = checkStatic, .requirement = std::string(requirement)};
  std::array<int, worker::kCheckDescriptors> descriptors{};
  descriptors[worker::executableFile] = executable;
  descriptors[worker::statusFile] = status.get();
  descriptors[worker::environmentFile] = environment.get();
  descriptors[worker::mapsFile] = maps.get();
  descriptors[worker::pageMapFile] = pageMap.get();
  if (!worker.send(worker::encode(request), descriptors)) return workerFailed("it could not be reached");

  // Big enough for the longest question: a range for every mapping of code.
  std::vector<std::uint8_t> buffer(sizeof(worker::Reply) + sizeof(std::uint32_t) +
                                   worker::kMaxMappedFiles * sizeof(worker::MappedRange));
  bool mappingsAsked = false;
  for (size_t questions = 0;; ++questions) {
    const ParserWorker::Received received = worker.receive(buffer, abandonWhen);
    switch (received.outcome) {
      case ParserWorker::Outcome::packet:
        break;
      case ParserWorker::Outcome::abandoned:
        return {.kind = CodeCheckOutcome::Kind::abandoned, .status = errSecCSNoSuchCode, .detail = {}};
      case ParserWorker::Outcome::timedOut:
        return workerFailed("it did not answer in time");
      case ParserWorker::Outcome::gone:
        return workerFailed("it ended without an answer");
    }
    worker::ByteReader reader(received.bytes);
    worker::Reply kind{};
    if (!reader.number(kind)) return workerFailed("its answer was out of form");
    if (kind == worker::Reply::statMappings) {
      // Asked once: a worker that asks again is looping.
      const auto ranges = worker::decodeStatMappings(reader);
      if (mappingsAsked || !ranges) return workerFailed("its question was out of form");
      mappingsAsked = true;
      if (!worker.send(worker::encode(statMappings(processDirectory, *ranges))))
        return workerFailed("it could not be reached");
      continue;
    }
    if (kind == worker::Reply::statPath) {
      std::string path;
      // A question per mapping at most: a worker that asks more is looping.
      if (questions >= worker::kMaxMappedFiles || !reader.text(path, worker::kMaxText) || !reader.atEnd())
        return workerFailed("its question was out of form");
      if (!worker.send(worker::encode(statPath(path)))) return workerFailed("it could not be reached");
      continue;
    }
    if (kind != worker::Reply::codeVerdict) return workerFailed("its answer was out of form");
    const auto verdict = worker::decodeCodeVerdict(reader);
    if (!verdict) return workerFailed("its answer was out of form");
    return judgeCodeVerdict(*verdict, checkStatic);
  }
}

CodeCheckOutcome judgeCodeVerdict(const worker::CodeVerdict& verdict, bool checkStatic) {
  if (!verdict.fromStatic) {
    if (!isRunningVerdict(verdict.status)) return workerFailed("its answer was out of form");
    if (verdict.status == errSecSuccess && checkStatic) return workerFailed("it skipped the static check");
    if (verdict.status == errSecSuccess)
      return {.kind = CodeCheckOutcome::Kind::passed, .status = errSecSuccess, .detail = {}};
    return {.kind = CodeCheckOutcome::Kind::runningProblem,
            .status = errSecCSGuestInvalid,
            .detail = worker::printableDetail(verdict.detail)};
  }
  if (!checkStatic || !isStaticVerdict(verdict.status)) return workerFailed("its answer was out of form");
  return {.kind = CodeCheckOutcome::Kind::staticVerdict, .status = verdict.status, .detail = {}};
}

}  // namespace security
