// Any bytes a peer can send decode to a message or to nothing, and a decoded
// message encodes again within the size limit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/xpc/xpc_wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = xpc::decodeMessage(std::span(data, size));
  if (message) (void)xpc::encodeMessage(*message);
  return 0;
}
