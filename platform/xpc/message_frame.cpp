#include "platform/xpc/message_frame.h"

#include <limits>
#include <vector>

#include "platform/security/worker_wire.h"

namespace xpc {

namespace {

using security::worker::ByteReader;
using security::worker::ByteWriter;

enum Kind : std::uint64_t { simple, unsignedNumber, negativeNumber, floatNumber, text, list, map, binary };
// wide: an unsigned number of 61 bits or more, whose eight bytes follow;
// wideNegative: -1 - n for such an n.
enum Simple : std::uint64_t { null, no, yes, wide, wideNegative };

// Counts and lengths never reach 61 bits; numbers that do go as `wide`.
void head(ByteWriter& out, Kind kind, std::uint64_t n) { out.varint(n << 3 | kind); }

void bytesOf(ByteWriter& out, Kind kind, const void* data, size_t size) {
  head(out, kind, size);
  out.raw(std::span(static_cast<const std::uint8_t*>(data), size));
}

void writeValue(ByteWriter& out, const XPCObject& value) {
  switch (value.type()) {
    case XPCObject::value_t::null:
    case XPCObject::value_t::discarded:
      head(out, simple, null);
      return;
    case XPCObject::value_t::boolean:
      head(out, simple, value.get<bool>() ? yes : no);
      return;
    case XPCObject::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number >> 61 != 0) {
        head(out, simple, wide);
        out.number(number);
        return;
      }
      head(out, unsignedNumber, number);
      return;
    }
    case XPCObject::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number >= 0) {
        head(out, unsignedNumber, static_cast<std::uint64_t>(number));
        return;
      }
      const auto magnitude = static_cast<std::uint64_t>(-1 - number);
      if (magnitude >> 61 != 0) {
        head(out, simple, wideNegative);
        out.number(magnitude);
        return;
      }
      head(out, negativeNumber, magnitude);
      return;
    }
    case XPCObject::value_t::number_float: {
      const double number = value.get<double>();
      const auto narrow = static_cast<float>(number);
      if (static_cast<double>(narrow) == number) {
        head(out, floatNumber, 1);
        out.number(narrow);
      } else {
        head(out, floatNumber, 2);
        out.number(number);
      }
      return;
    }
    case XPCObject::value_t::string: {
      const auto& string = value.get_ref<const std::string&>();
      bytesOf(out, text, string.data(), string.size());
      return;
    }
    case XPCObject::value_t::binary: {
      const auto& bytes = value.get_binary();
      bytesOf(out, binary, bytes.data(), bytes.size());
      return;
    }
    case XPCObject::value_t::array:
      head(out, list, value.size());
      for (const XPCObject& element : value) writeValue(out, element);
      return;
    case XPCObject::value_t::object:
      head(out, map, value.size());
      for (const auto& [key, element] : value.items()) {
        bytesOf(out, text, key.data(), key.size());
        writeValue(out, element);
      }
      return;
  }
}

// One value, nested at most `depth` more levels.
bool readValue(ByteReader& in, XPCObject& value, size_t depth) {
  std::uint64_t tag = 0;
  if (!in.varint(tag)) return false;
  const auto kind = static_cast<Kind>(tag & 7);
  const std::uint64_t n = tag >> 3;
  // Every string byte, element and pair takes at least one byte of the form.
  const bool countFits = n <= in.rest().size();
  std::string_view bytes;
  switch (kind) {
    case simple:
      if (n == wide || n == wideNegative) {
        std::uint64_t number = 0;
        if (!in.number(number) || number >> 61 == 0) return false;
        if (n == wide) {
          value = number;
        } else {
          if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
          value = -1 - static_cast<std::int64_t>(number);
        }
        return true;
      }
      if (n > yes) return false;
      value = n == null ? XPCObject(nullptr) : XPCObject(n == yes);
      return true;
    case unsignedNumber:
      value = n;
      return true;
    case negativeNumber:
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      value = -1 - static_cast<std::int64_t>(n);
      return true;
    case floatNumber: {
      if (n == 1) {
        float number = 0;
        if (!in.number(number)) return false;
        value = static_cast<double>(number);
        return true;
      }
      double number = 0;
      if (n != 2 || !in.number(number)) return false;
      value = number;
      return true;
    }
    case text:
      if (!countFits || !in.view(static_cast<size_t>(n), bytes)) return false;
      value = std::string(bytes);
      return true;
    case binary:
      if (!countFits || !in.view(static_cast<size_t>(n), bytes)) return false;
      value = XPCObject::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      return true;
    case list:
      if (!countFits || depth == 0) return false;
      value = XPCObject::array();
      for (std::uint64_t i = 0; i < n; ++i) {
        XPCObject element;
        if (!readValue(in, element, depth - 1)) return false;
        value.push_back(std::move(element));
      }
      return true;
    case map:
      if (!countFits || depth == 0) return false;
      value = XPCObject::object();
      for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t keyTag = 0;
        XPCObject element;
        if (!in.varint(keyTag) || (keyTag & 7) != text || (keyTag >> 3) > in.rest().size() ||
            !in.view(static_cast<size_t>(keyTag >> 3), bytes))
          return false;
        std::string key(bytes);
        if (!readValue(in, element, depth - 1)) return false;
        value[std::move(key)] = std::move(element);
      }
      return true;
  }
  return false;
}

}  // namespace

Packet encodeMessageFrame(const std::optional<XPCObject>& message) {
  ByteWriter out;
  out.number(security::worker::Reply::frame);
  const XPCObject* id = nullptr;
  const XPCObject* selector = nullptr;
  const XPCObject* arguments = nullptr;
  if (message && message->is_object()) {
    const auto field = [&message](const char* name) -> const XPCObject* {
      const auto found = message->find(name);
      return found == message->end() ? nullptr : &*found;
    };
    id = field("id");
    selector = field("selector");
    arguments = field("arguments");
  }
  const bool wellFormed = id != nullptr && id->is_number_unsigned() && selector != nullptr && selector->is_string() &&
                          arguments != nullptr && arguments->is_array();
  out.number(static_cast<std::uint8_t>(wellFormed));
  if (!wellFormed) return std::move(out.bytes());
  out.number(id->get<std::uint64_t>());
  const auto& name = selector->get_ref<const std::string&>();
  out.varint(name.size());
  out.raw(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  out.varint(arguments->size());
  for (const XPCObject& argument : *arguments) writeValue(out, argument);
  return std::move(out.bytes());
}

std::optional<MessageFrame> readMessageFrame(std::span<const std::uint8_t> form) {
  if (form.size() > kMaxFrameSize) return std::nullopt;
  ByteReader in(form);
  security::worker::Reply kind{};
  std::uint8_t wellFormed = 0;
  if (!in.number(kind) || kind != security::worker::Reply::frame || !in.number(wellFormed) || wellFormed != 1)
    return std::nullopt;
  MessageFrame frame;
  std::uint64_t selectorLength = 0;
  std::string_view selector;
  std::uint64_t count = 0;
  if (!in.number(frame.id) || !in.varint(selectorLength) || selectorLength > in.rest().size() ||
      !in.view(static_cast<size_t>(selectorLength), selector) || !in.varint(count) || count > in.rest().size())
    return std::nullopt;
  frame.selector = selector;
  for (std::uint64_t i = 0; i < count; ++i) {
    XPCObject argument;
    if (!readValue(in, argument, kMaxMessageDepth)) return std::nullopt;
    frame.arguments.push_back(std::move(argument));
  }
  if (!in.atEnd()) return std::nullopt;
  return frame;
}

}  // namespace xpc
