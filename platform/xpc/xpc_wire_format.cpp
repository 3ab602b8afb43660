#include "platform/xpc/xpc_wire_format.h"

#include <cstdint>

namespace xpc {

std::optional<Packet> encodeMessage(const XPCObject& message) {
  Packet bytes;
  try {
    XPCObject::to_cbor(message, bytes);
  } catch (const XPCObject::exception&) {
    return std::nullopt;
  }
  // The size is known only after encoding; a packet of exactly the limit passes.
  if (bytes.size() > kMaxMessageSize) return std::nullopt;
  return bytes;
}

}  // namespace xpc
