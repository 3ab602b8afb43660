#pragma once

// A count as the user's language writes it ("41,217", "41.217", "41 217"),
// for every number the window shows beside a word.

#include <cstdint>
#include <string>

namespace mossgateapp {

// `localeName` is POSIX or BCP 47; the user's when empty.
[[nodiscard]] std::string numberText(std::int64_t count, const std::string& localeName = {});

}  // namespace mossgateapp
