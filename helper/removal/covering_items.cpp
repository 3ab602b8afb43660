#include "helper/removal/covering_items.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace mossgate {

std::vector<size_t> coveringItems(const std::vector<std::string>& paths,
                                  const std::function<bool(size_t, size_t)>& sameRules) {
  std::vector<size_t> covering(paths.size());
  std::iota(covering.begin(), covering.end(), size_t{0});
  // Shorter paths first, so that whatever could hold an item is settled
  // before it; equal paths in request order.
  std::vector<size_t> order = covering;
  std::ranges::stable_sort(order, [&](size_t a, size_t b) { return paths[a].size() < paths[b].size(); });
  std::unordered_map<std::string_view, size_t> firstOwnRemoval;
  for (const size_t item : order) {
    const std::string_view path = paths[item];
    // Each folder above the item, outermost first, then the item's own path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
      const std::string_view holder = path.substr(0, end);
      if (const auto found = firstOwnRemoval.find(holder);
          found != firstOwnRemoval.end() && sameRules(item, found->second)) {
        covering[item] = found->second;
        break;
      }
      if (end == std::string_view::npos) break;
    }
    if (covering[item] == item) firstOwnRemoval.emplace(path, item);
  }
  return covering;
}

}  // namespace mossgate
