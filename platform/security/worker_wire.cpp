#include "platform/security/worker_wire.h"

namespace security::worker {

void ByteWriter::text(std::string_view value) {
  number(static_cast<std::uint32_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
}

void ByteWriter::file(const FileStatus& value) {
  number(value.device);
  number(value.inode);
  number(value.mode);
  number(value.uid);
}

void ByteWriter::varint(std::uint64_t value) {
  do {
    const auto low = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    bytes_.push_back(value != 0 ? low | 0x80 : low);
  } while (value != 0);
}

bool ByteReader::text(std::string& value, size_t longest) {
  std::uint32_t length = 0;
  std::string_view bytes;
  if (!number(length) || length > longest || !view(length, bytes)) return fail();
  value.assign(bytes);
  return true;
}

bool ByteReader::file(FileStatus& value) {
  return number(value.device) && number(value.inode) && number(value.mode) && number(value.uid);
}

bool ByteReader::varint(std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    std::uint8_t byte = 0;
    if (!number(byte)) return false;
    // The tenth byte may carry only the top bit; more is no 64-bit number.
    if (shift == 63 && byte > 1) return fail();
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return fail();
}

bool ByteReader::view(size_t length, std::string_view& value) {
  if (failed_ || rest_.size() < length) return fail();
  value = std::string_view(reinterpret_cast<const char*>(rest_.data()), length);
  rest_ = rest_.subspan(length);
  return true;
}

Bytes encode(const CodeCheckRequest& request) {
  ByteWriter out;
  out.number(Request::checkCode);
  out.number(request.statusOwner);
  out.number(static_cast<std::uint8_t>(request.checkStatic));
  out.text(request.requirement);
  return std::move(out.bytes());
}

std::optional<CodeCheckRequest> decodeCodeCheckRequest(ByteReader& reader) {
  CodeCheckRequest request;
  std::uint8_t checkStatic = 0;
  if (!reader.number(request.statusOwner) || !reader.number(checkStatic) || checkStatic > 1 ||
      !reader.text(request.requirement, kMaxText) || !reader.atEnd())
    return std::nullopt;
  request.checkStatic = checkStatic == 1;
  return request;
}

Bytes encode(const CodeVerdict& verdict) {
  ByteWriter out;
  out.number(Reply::codeVerdict);
  out.number(verdict.status);
  out.number(static_cast<std::uint8_t>(verdict.fromStatic));
  out.text(std::string_view(verdict.detail).substr(0, kMaxText));
  return std::move(out.bytes());
}

std::optional<CodeVerdict> decodeCodeVerdict(ByteReader& reader) {
  CodeVerdict verdict;
  std::uint8_t fromStatic = 0;
  if (!reader.number(verdict.status) || !reader.number(fromStatic) || fromStatic > 1 ||
      !reader.text(verdict.detail, kMaxText) || !reader.atEnd())
    return std::nullopt;
  verdict.fromStatic = fromStatic == 1;
  return verdict;
}

Bytes encodeStatPath(std::string_view path) {
  ByteWriter out;
  out.number(Reply::statPath);
  out.text(path);
  return std::move(out.bytes());
}

Bytes encodeStatMappings(std::span<const MappedRange> ranges) {
  ByteWriter out;
  out.number(Reply::statMappings);
  out.number(static_cast<std::uint32_t>(ranges.size()));
  for (const MappedRange& range : ranges) {
    out.number(range.start);
    out.number(range.end);
  }
  return std::move(out.bytes());
}

std::optional<std::vector<MappedRange>> decodeStatMappings(ByteReader& reader) {
  std::uint32_t count = 0;
  if (!reader.number(count) || count > kMaxMappedFiles || count * 2 * sizeof(std::uint64_t) != reader.rest().size())
    return std::nullopt;
  std::vector<MappedRange> ranges(count);
  for (MappedRange& range : ranges) {
    if (!reader.number(range.start) || !reader.number(range.end) || range.end <= range.start) return std::nullopt;
  }
  return ranges;
}

Bytes encode(std::span<const MappedFile> files) {
  ByteWriter out;
  out.number(Request::mappingStatuses);
  out.number(static_cast<std::uint32_t>(files.size()));
  for (const MappedFile& mapped : files) {
    out.number(mapped.start);
    out.number(mapped.end);
    out.number(mapped.error);
    out.file(mapped.file);
  }
  return std::move(out.bytes());
}

std::optional<std::vector<MappedFile>> decodeMappingStatuses(ByteReader& reader, std::span<const MappedRange> asked) {
  std::uint32_t count = 0;
  if (!reader.number(count) || count != asked.size()) return std::nullopt;
  std::vector<MappedFile> files(count);
  for (size_t i = 0; i < files.size(); ++i) {
    MappedFile& mapped = files[i];
    if (!reader.number(mapped.start) || !reader.number(mapped.end) || !reader.number(mapped.error) ||
        !reader.file(mapped.file) || mapped.start != asked[i].start || mapped.end != asked[i].end)
      return std::nullopt;
  }
  if (!reader.atEnd()) return std::nullopt;
  return files;
}

Bytes encode(const PathStatus& status) {
  ByteWriter out;
  out.number(Request::pathStatus);
  out.number(status.error);
  out.file(status.file);
  return std::move(out.bytes());
}

std::optional<PathStatus> decodePathStatus(ByteReader& reader) {
  PathStatus status;
  if (!reader.number(status.error) || !reader.file(status.file) || !reader.atEnd()) return std::nullopt;
  return status;
}

std::string printableDetail(std::string_view text) {
  std::string printable(text.substr(0, kMaxText));
  for (char& c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printable;
}

}  // namespace security::worker
