#pragma once

// A client's message as the parser worker hands it to the monitor: the
// worker decodes the CBOR (xpc_wire_format.h) and checks its shape; the
// monitor reads back this flat form, in which every count and length is
// checked against the bytes left before anything is built:
//
//   u32 kind (worker::Reply::frame) | u8 well formed | u64 id | selector | arguments
//   selector  := varint length, bytes
//   arguments := varint count, value*
//   value     := varint (n << 3 | kind), then by kind:
//                0 simple: n = 0 null, 1 false, 2 true; for numbers of 61 bits or more,
//                  3 the unsigned number m in the eight bytes after, 4 the negative number -1 - m
//                1 the unsigned number n    2 the negative number -1 - n
//                3 a float: n = 1 four bytes (float), 2 eight bytes (double)
//                4 a string of n bytes      5 a list of n values
//                6 a map of n (string value, value) pairs    7 binary data of n bytes
//
// Nesting is kept within kMaxMessageDepth, as the decoder kept it. A value
// never takes more than twice the bytes of its CBOR, so a frame fits in
// kMaxFrameSize.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/xpc/xpc_wire_format.h"

namespace xpc {

inline constexpr size_t kMaxFrameSize = 2 * kMaxMessageSize + 64;

struct MessageFrame {
  std::uint64_t id = 0;
  std::string selector;
  XPCObject arguments = XPCObject::array();  // always an array
};

// The worker's side: the form of the decoded `message` (nullopt: it did not
// decode), saying whether it is a well-formed request.
[[nodiscard]] Packet encodeMessageFrame(const std::optional<XPCObject>& message);

// The monitor's side: the request the form holds; nullopt when the worker
// said it was not one, or when the form is not exactly as above.
[[nodiscard]] std::optional<MessageFrame> readMessageFrame(std::span<const std::uint8_t> form);

}  // namespace xpc
