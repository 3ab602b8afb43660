#pragma once

// What travels over a connection: one self-describing CBOR value per packet
// (nlohmann::json's CBOR), at most kMaxMessageSize bytes. Decoding never
// throws and refuses, before building anything, values nested deeper than
// kMaxMessageDepth or claiming more elements than the packet could hold.
//
// Messages:
//   helper -> client, once, after the client was accepted:  {"accepted": true}
//   client -> helper: {"id": N, "selector": "name:withReply:", "arguments": [...]}
//   helper -> client: {"id": N, "reply": [...]}

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace xpc {

using XPCObject = nlohmann::json;
using Packet = std::vector<std::uint8_t>;

inline constexpr size_t kMaxMessageSize = 128 * 1024;
inline constexpr size_t kMaxMessageDepth = 16;

// nullopt when the encoding would exceed kMaxMessageSize.
[[nodiscard]] std::optional<Packet> encodeMessage(const XPCObject& message);

// nullopt for anything that is not exactly one well-formed, limited CBOR value.
[[nodiscard]] std::optional<XPCObject> decodeMessage(std::span<const std::uint8_t> bytes);

}  // namespace xpc
