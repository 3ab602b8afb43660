// Any bytes a parser worker can send the monitor read as a request or as
// nothing, and a request read from them survives another trip through the
// form unchanged.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/xpc/message_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto frame = xpc::readMessageFrame(std::span(data, size));
  if (!frame) return 0;
  // Compared as bytes: a NaN is never equal to itself as a value.
  const auto formOf = [](const xpc::MessageFrame& read) {
    return xpc::encodeMessageFrame(
        xpc::XPCObject{{"id", read.id}, {"selector", read.selector}, {"arguments", read.arguments}});
  };
  const xpc::Packet form = formOf(*frame);
  const auto again = xpc::readMessageFrame(form);
  if (!again || formOf(*again) != form) __builtin_trap();
  return 0;
}
