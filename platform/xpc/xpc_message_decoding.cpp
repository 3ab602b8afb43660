// Decoding a client's CBOR: only the parser worker and the client side do
// it; the root monitor never links this.

#include <cstdint>
#include <string>

#include "platform/xpc/xpc_wire_format.h"

namespace xpc {

namespace {

// Builds the value like nlohmann's own DOM parser, but gives up (returns
// false, which stops the reader) at too deep a nesting or an element count
// that no packet of the size limit could hold.
class LimitedSax {
 public:
  explicit LimitedSax(XPCObject& result) : builder_(result, false) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(XPCObject::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(XPCObject::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(XPCObject::number_float_t value, const std::string& text) {
    return builder_.number_float(value, text);
  }
  bool string(std::string& value) { return builder_.string(value); }
  bool binary(XPCObject::binary_t& value) { return builder_.binary(value); }
  bool start_object(std::size_t elements) { return enter(elements) && builder_.start_object(elements); }
  bool key(std::string& value) { return builder_.key(value); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t elements) { return enter(elements) && builder_.start_array(elements); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool enter(std::size_t elements) {
    if (elements != static_cast<std::size_t>(-1) && elements > kMaxMessageSize) return false;
    return ++depth_ <= kMaxMessageDepth;
  }

  nlohmann::detail::json_sax_dom_parser<XPCObject> builder_;
  size_t depth_ = 0;
};

}  // namespace

std::optional<XPCObject> decodeMessage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxMessageSize) return std::nullopt;
  XPCObject result;
  LimitedSax sax(result);
  try {
    const bool complete = XPCObject::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::cbor,
                                               /*strict=*/true);
    if (!complete || result.is_discarded()) return std::nullopt;
  } catch (const XPCObject::exception&) {
    return std::nullopt;
  }
  return result;
}

}  // namespace xpc
