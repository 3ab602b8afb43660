#include "removal/first_error.h"

#include <algorithm>

namespace removal {

namespace {

// The next "/"-separated component at or after `at`, moving `at` past it.
std::string_view nextComponent(std::string_view path, size_t& at) {
  while (at < path.size() && path[at] == '/') ++at;
  const size_t end = std::min(path.find('/', at), path.size());
  const std::string_view component = path.substr(at, end - at);
  at = end;
  return component;
}

}  // namespace

bool comesFirstInRemovalOrder(std::string_view a, ErrorMoment aMoment, std::string_view b, ErrorMoment bMoment) {
  size_t atA = 0;
  size_t atB = 0;
  for (;;) {
    const std::string_view componentA = nextComponent(a, atA);
    const std::string_view componentB = nextComponent(b, atB);
    if (componentA.empty() && componentB.empty()) {  // the same item
      return aMoment == ErrorMoment::beforeContents && bMoment == ErrorMoment::afterContents;
    }
    if (componentA.empty()) return aMoment == ErrorMoment::beforeContents;  // `a` holds `b`
    if (componentB.empty()) return bMoment == ErrorMoment::afterContents;   // `b` holds `a`
    // string_view compares as unsigned bytes, like a name sort in the C locale.
    if (const int order = componentA.compare(componentB); order != 0) return order < 0;
  }
}

}  // namespace removal
