#pragma once

// Stand-in for Foundation's Data: an owned string of bytes.

#include <cstdint>
#include <vector>

namespace foundation {

using Data = std::vector<std::uint8_t>;

}  // namespace foundation
