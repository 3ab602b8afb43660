#include "platform/security/proc_text.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

namespace security {

bool readInPieces(int file, const std::function<bool(std::string_view)>& take) {
  if (file < 0) return false;
  std::array<char, 16 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!take(std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
  }
}

bool readLines(int file, const std::function<bool(std::string_view)>& take) {
  constexpr size_t kLongestLine = 8 * 1024;  // a maps line: its fields and a path of at most PATH_MAX
  std::string line;
  const bool read = readInPieces(file, [&](std::string_view piece) {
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

std::string_view takeField(std::string_view& line) {
  // When no space is left, the field is the rest of the line; an empty line gives an empty field.
  const size_t end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return field;
}

}  // namespace security
