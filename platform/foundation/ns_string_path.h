#pragma once

// Stand-ins for the path and character-set methods of the platform's string
// class. Strings are UTF-8 in std::string; equality is byte equality.

#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// stringByStandardizingPath, reduced to what this platform needs:
//  - "." components are dropped, runs of "/" collapse to one, and a trailing
//    "/" is dropped ("/" itself stays "/");
//  - ".." components are kept as written: resolving them lexically would
//    change which file a path names when a component is a link, and callers
//    that care refuse ".." outright;
//  - a leading "~" is not expanded: there is no single user to expand it for;
//  - "/private" is left alone: this platform has no /tmp -> /private/tmp link,
//    so the two spellings name different places.
// A relative path stays relative; the empty string stays empty.
[[nodiscard]] std::string stringByStandardizingPath(std::string_view path);

// The names between the "/"s of a path, without empty and "." components:
// "//a/./b/" gives {"a", "b"}. ".." is kept. The views point into `path`.
[[nodiscard]] std::vector<std::string_view> pathNameComponents(std::string_view path);

// lastPathComponent: the part after the last "/", ignoring trailing "/"s;
// "/" for the root and "" for the empty string.
[[nodiscard]] std::string lastPathComponent(std::string_view path);

// stringByTrimmingCharactersInSet: with whitespaceAndNewlineCharacterSet:
// Unicode categories Zs, Zl and Zp, U+0009 to U+000D and U+0085, removed at
// both ends. Bytes that are not valid UTF-8 are never trimmed.
[[nodiscard]] std::string stringByTrimmingWhitespaceAndNewlines(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
[[nodiscard]] bool isValidUTF8(std::string_view text);

// hasPrefix: followed by a "/" boundary: path equals root or lies below it.
[[nodiscard]] bool pathIsAtOrBelow(std::string_view path, std::string_view root);

}  // namespace foundation
