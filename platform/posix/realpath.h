#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace posix {

// realpath(3) with a library-allocated buffer that is always freed. A path
// holding a NUL byte names no file, so it fails rather than being cut short.
[[nodiscard]] std::optional<std::string> realpath(std::string_view path);

}  // namespace posix
