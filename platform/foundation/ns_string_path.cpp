/*
 * Splits, normalises and compares paths as plain text, without looking at the file system, and
 * trims and validates UTF-8 with ICU's macros. Standardizing a path means splitting it into names
 * and joining them again with single slashes. The functions share no state.
 */
#include "platform/foundation/ns_string_path.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace foundation {

std::vector<std::string_view> pathNameComponents(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  // The bound includes path.size(), so the name after the last slash is always looked at: for "a/"
  // it is empty and gets dropped, and start then moves past the end.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

std::string stringByStandardizingPath(std::string_view path) {
  if (path.empty()) return {};
  const std::vector<std::string_view> components = pathNameComponents(path);
  std::string result;
  result.reserve(path.size());
  // Joining puts slashes only between names, so the leading one is added here: "//a/./b/" becomes
  // "/a/b", and "//" becomes "/".
  if (path.front() == '/') result.push_back('/');
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) result.push_back('/');
    result.append(components[i]);
  }
  if (result.empty()) result = ".";  // "./" and "." name the current directory
  return result;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
  // Tab, the line breaks and U+0085 are control characters by category, so the test on separators
  // below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string stringByTrimmingWhitespaceAndNewlines(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());

  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    // A negative c marks ill-formed bytes. Trimming stops before them, as begin has not moved yet.
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Going back no further than begin keeps the two scans from overlapping; text that is all
  // whitespace leaves nothing between them.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

bool isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int64_t>(text.size());
  // U8_NEXT takes an int32_t length; walk long strings in bounded steps.
  int64_t offset = 0;
  while (offset < length) {
    if (bytes[offset] < 0x80) {
      ++offset;
      continue;
    }
    // Four bytes hold the longest UTF-8 sequence. One cut off by the end of the text gets a
    // smaller window and is reported as ill-formed.
    const auto window = static_cast<int32_t>(std::min<int64_t>(length - offset, 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + offset, i, window, c);
    if (c < 0) return false;
    offset += i;
  }
  return true;
}

bool pathIsAtOrBelow(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  // The slash keeps "/srv/database" from counting as below "/srv/data". The index is in range
  // because a path that starts with root and differs in size is longer.
  return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace foundation
