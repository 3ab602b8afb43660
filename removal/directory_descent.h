#pragma once

// Going down to a directory one name at a time, from a directory already
// held, as every walk does before it reads: never through a symbolic link
// (a link swapped in for a folder fails the open) and never up through "..".

#include <span>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace removal {

// The directory that `names` lead to from `from`, opened for reading
// (posix::kOpenDirectoryToRead), or an invalid descriptor with errno set
// when one of them is not a directory there, is a link, or is "..". No
// names: `from` itself, opened anew.
[[nodiscard]] posix::UniqueFd openDirectoryBeneath(int from, std::span<const std::string_view> names);

}  // namespace removal
