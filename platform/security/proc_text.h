#pragma once

// Reading the text files of a process's /proc directory: in pieces, so that
// what a hostile process puts there (an environment of megabytes, a path in
// every line) never has to be held whole.

#include <charconv>
#include <functional>
#include <string_view>
#include <system_error>

namespace security {

// Calls `take` with each piece of the open file `file` as it is read, from
// where it stands; false when it cannot be read to its end (or `take` says stop).
bool readInPieces(int file, const std::function<bool(std::string_view)>& take);

// Calls `take` with each line (without its line feed); false as readInPieces.
// A line longer than any /proc line can be is a reason to stop.
bool readLines(int file, const std::function<bool(std::string_view)>& take);

// The next field of a /proc line, up to a space; removes it and the spaces after it.
std::string_view takeField(std::string_view& line);

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace security
