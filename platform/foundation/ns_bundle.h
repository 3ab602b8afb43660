#pragma once

// Stand-in for NSBundle's information list. A command-line executable has no
// bundle directory, so its list travels inside the executable: a property
// list (XML or binary) in the ELF section named kInfoPlistSection, which
// NS_BUNDLE_EMBED_INFO_PLIST puts there. The list is parsed with libplist.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Puts `text` (a string literal holding a property list) into this
// executable's information list section. Use once per executable.
#define NS_BUNDLE_EMBED_INFO_PLIST(text) \
  extern "C" const char mossgate_info_plist_text[] __attribute__((used, section("mossgate_info_plist"))) = text

namespace foundation {

inline constexpr std::string_view kInfoPlistSection = "mossgate_info_plist";

// A value that is none of the plain kinds below (a dictionary, array, date or data).
struct InfoOtherValue {
  bool operator==(const InfoOtherValue&) const = default;
};
using InfoValue = std::variant<std::string, std::int64_t, double, bool, InfoOtherValue>;

class NSBundle {
 public:
  // The bundle of this executable: its embedded list, or an empty one when
  // it has none or it does not parse.
  [[nodiscard]] static const NSBundle& mainBundle();
  // A bundle whose information list is `propertyList`; an empty list when it
  // does not parse or is not a dictionary.
  [[nodiscard]] static NSBundle bundleWithInfoPropertyList(std::span<const char> propertyList);

  // objectForInfoDictionaryKey:; nullopt when the key is absent.
  [[nodiscard]] std::optional<InfoValue> objectForInfoDictionaryKey(std::string_view key) const;

 private:
  std::map<std::string, InfoValue, std::less<>> info_;
};

}  // namespace foundation
