#pragma once

// The fixed binary forms that pass between the root monitor and its parser
// worker (parser_worker.h) over their socket pair: one packet each way per
// step. Root only ever reads what the worker writes through ByteReader, which
// checks every length against what is left before it takes a byte; and what
// it reads is small and flat (numbers, bounded texts), never the client's
// own bytes in the client's own format.

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace security::worker {

// What the monitor asks; the first word of each request packet.
enum class Request : std::uint32_t {
  checkCode = 1,        // judge a running process and, if asked, its executable's signature
  pathStatus = 2,       // the answer to a worker's statPath question
  decodeFrame = 3,      // decode one client packet
  mappingStatuses = 4,  // the answer to a worker's statMappings question
};

// What the worker answers; the first word of each reply packet.
enum class Reply : std::uint32_t {
  codeVerdict = 1,   // the end of a checkCode
  statPath = 2,      // a question in the middle of a checkCode (map_files closed)
  frame = 3,         // the end of a decodeFrame
  statMappings = 4,  // a question in the middle of a checkCode: the files of these mappings
};

// Whatever the worker may judge a file by.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
};

// A mapping of the process, as the kernel names its entry in /proc/PID/map_files.
struct MappedRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// One entry of /proc/PID/map_files and its file.
struct MappedFile {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::int32_t error = 0;  // why its file could not be reached (0: `file` holds its status)
  FileStatus file;
};

// More executable file mappings than this is no client of ours: refused.
inline constexpr size_t kMaxMappedFiles = 4096;
// The longest detail text or path that crosses.
inline constexpr size_t kMaxText = 4096;
// The longest answer to a statMappings question.
inline constexpr size_t kMaxMappingStatusesSize = 2 * sizeof(std::uint32_t) + kMaxMappedFiles * 44;

// The descriptors that come with a checkCode, in this order.
enum CheckDescriptor : size_t { executableFile, statusFile, environmentFile, mapsFile, pageMapFile, kCheckDescriptors };

struct CodeCheckRequest {
  std::uint32_t statusOwner = 0;  // the owner of /proc/PID/status (running_code.h)
  bool checkStatic = false;       // the static verdict is not already known
  std::string requirement;        // its text, as compiled by the monitor
};

struct CodeVerdict {
  std::int32_t status = 0;  // errSecSuccess, or why not
  bool fromStatic = false;  // the static check's verdict (false: the running process's problem)
  std::string detail;       // for a running problem: what was found, for the log
};

struct PathStatus {
  std::int32_t error = 0;  // 0 when `file` holds the status
  FileStatus file;
};

using Bytes = std::vector<std::uint8_t>;

// Appends fixed-width numbers and counted texts.
class ByteWriter {
 public:
  template <typename Number>
  void number(Number value) {
    const size_t at = bytes_.size();
    bytes_.resize(at + sizeof value);
    std::memcpy(bytes_.data() + at, &value, sizeof value);
  }
  void text(std::string_view value);
  void file(const FileStatus& value);
  // An unsigned LEB128 number, for the frame form's tags.
  void varint(std::uint64_t value);
  void raw(std::span<const std::uint8_t> value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }

  [[nodiscard]] Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// Takes numbers and texts from the front of a packet; any read past its end
// fails and leaves the reader failed.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  template <typename Number>
  [[nodiscard]] bool number(Number& value) {
    if (failed_ || rest_.size() < sizeof value) return fail();
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_ = rest_.subspan(sizeof value);
    return true;
  }
  [[nodiscard]] bool text(std::string& value, size_t longest);
  [[nodiscard]] bool file(FileStatus& value);
  [[nodiscard]] bool varint(std::uint64_t& value);
  // `length` bytes as they are, viewed in place.
  [[nodiscard]] bool view(size_t length, std::string_view& value);

  [[nodiscard]] bool atEnd() const { return !failed_ && rest_.empty(); }
  [[nodiscard]] std::span<const std::uint8_t> rest() const { return rest_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  std::span<const std::uint8_t> rest_;
  bool failed_ = false;
};

[[nodiscard]] Bytes encode(const CodeCheckRequest& request);
[[nodiscard]] std::optional<CodeCheckRequest> decodeCodeCheckRequest(ByteReader& reader);
[[nodiscard]] Bytes encode(const CodeVerdict& verdict);
[[nodiscard]] std::optional<CodeVerdict> decodeCodeVerdict(ByteReader& reader);
[[nodiscard]] Bytes encodeStatPath(std::string_view path);
[[nodiscard]] Bytes encodeStatMappings(std::span<const MappedRange> ranges);
[[nodiscard]] std::optional<std::vector<MappedRange>> decodeStatMappings(ByteReader& reader);
// The answer to a statMappings question: one entry per range asked, in its order.
[[nodiscard]] Bytes encode(std::span<const MappedFile> files);
[[nodiscard]] std::optional<std::vector<MappedFile>> decodeMappingStatuses(ByteReader& reader,
                                                                          std::span<const MappedRange> asked);
[[nodiscard]] Bytes encode(const PathStatus& status);
[[nodiscard]] std::optional<PathStatus> decodePathStatus(ByteReader& reader);

// A detail text the worker sent, made fit for root's log: bytes that are not
// printable ASCII become '?', so that no worker can write control sequences
// or forge lines there.
[[nodiscard]] std::string printableDetail(std::string_view text);

}  // namespace security::worker
