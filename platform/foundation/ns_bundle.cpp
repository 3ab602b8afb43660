/*
 * Parses a property list held in memory with libplist and keeps its top-level entries as a map of
 * typed values. The main bundle takes its bytes from between two linker symbols, is built on first
 * use and then stays unchanged for the life of the process. Each value is copied out of the parsed
 * tree, so the tree can be freed before the builder returns, and a lookup hands back another copy.
 */
#include "platform/foundation/ns_bundle.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

// Defined by the linker around the section when an executable embeds a list;
// null otherwise.
extern "C" {
extern const char __start_mossgate_info_plist[] __attribute__((weak));
extern const char __stop_mossgate_info_plist[] __attribute__((weak));
}

namespace foundation {

namespace {

// Freeing the root frees the nodes below it as well, so only the root is ever held by this
// pointer.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

InfoValue infoValue(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      // The text belongs to the node, so it is copied out here, before the tree is freed.
      const char* text = plist_get_string_ptr(node, &length);
      return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(length));
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // 9223372036854775807 still fits; one more would turn negative in the cast below, so it
      // becomes InfoOtherValue instead.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return InfoOtherValue{};
      return static_cast<std::int64_t>(value);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return value;
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    default:
      return InfoOtherValue{};
  }
}

}  // namespace

NSBundle NSBundle::bundleWithInfoPropertyList(std::span<const char> propertyList) {
  NSBundle bundle;
  // A string literal in the section brings its terminating zero along.
  while (!propertyList.empty() && propertyList.back() == '\0') propertyList = propertyList.first(propertyList.size() - 1);
  // The parser takes a 32-bit length, so a longer list would be cut short by the cast.
  if (propertyList.empty() || propertyList.size() > std::numeric_limits<std::uint32_t>::max()) return bundle;
  plist_t parsed = nullptr;
#if MOSSGATE_PLIST_READS_FORMAT
  plist_from_memory(propertyList.data(), static_cast<std::uint32_t>(propertyList.size()), &parsed, nullptr);
#else
  plist_from_memory(propertyList.data(), static_cast<std::uint32_t>(propertyList.size()), &parsed);
#endif
  // Owned before the type is checked, so a list that parses to something other than a dictionary
  // is freed on the early return too.
  const PlistPtr root(parsed);
  if (!root || plist_get_node_type(parsed) != PLIST_DICT) return bundle;

  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(parsed, &iterator);
  const std::unique_ptr<void, void (*)(void*)> ownedIterator(iterator, std::free);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(parsed, iterator, &key, &value);
    if (key == nullptr) break;
    const std::unique_ptr<char, void (*)(void*)> ownedKey(key, std::free);
    // The value still belongs to the tree and is not freed here, unlike the key. If a key came up
    // twice, emplace would keep the first value.
    if (value != nullptr) bundle.info_.emplace(key, infoValue(value));
  }
  return bundle;
}

const NSBundle& NSBundle::mainBundle() {
  static const NSBundle bundle = [] {
    if (__start_mossgate_info_plist == nullptr || __stop_mossgate_info_plist == nullptr) return NSBundle();
    return bundleWithInfoPropertyList(std::span<const char>(
        __start_mossgate_info_plist, static_cast<size_t>(__stop_mossgate_info_plist - __start_mossgate_info_plist)));
  }();
  return bundle;
}

std::optional<InfoValue> NSBundle::objectForInfoDictionaryKey(std::string_view key) const {
  const auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  return found->second;
}

}  // namespace foundation
