#pragma once

// Which admitted item's removal takes each item with it, so that a request
// naming a folder many times, or a folder and things inside it, walks each
// folder once.

#include <functional>
#include <string>
#include <vector>

namespace mossgate {

// For each of `paths` (canonical, absolute), the index of the item whose
// removal covers it: the outermost item that is the same path or holds it,
// removed under the same rules (`sameRules(i, j)`) and itself removed on its
// own; of equal paths, the first. An item that nothing else covers covers
// itself.
[[nodiscard]] std::vector<size_t> coveringItems(const std::vector<std::string>& paths,
                                                const std::function<bool(size_t, size_t)>& sameRules);

}  // namespace mossgate
