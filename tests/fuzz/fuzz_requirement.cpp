// Any requirement text compiles or is refused; nothing in between crashes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/security/requirement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)security::compileRequirement(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
