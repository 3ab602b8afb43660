#include "platform/xpc/xpc_wire_format.h"

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

namespace xpc {
namespace {

Packet nestedArrays(size_t depth) {
  Packet bytes(depth, 0x81);  // array of one element, depth times
  bytes.push_back(0x01);
  return bytes;
}

// Catches a decoder that accepts malformed or hostile bytes, or throws or allocates on their word.
TEST(XPCWireFormatTest, RefusesAnythingButOneLimitedValue) {
  Packet oversized(kMaxMessageSize + 1, 0x00);
  oversized[0] = 0x5a;  // a byte string of the remaining length
  const struct {
    const char* name;
    Packet bytes;
  } cases[] = {
      {"nothing", {}},
      {"a reserved initial byte", {0xff}},
      {"a cut-off map", {0xa1, 0x62, 'i', 'd'}},
      {"two values", {0x01, 0x02}},
      {"an array claiming 2^32 elements", {0x9a, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {"a map claiming 2^64-1 pairs", {0xbb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"a string claiming 2^32 bytes", {0x7a, 0xff, 0xff, 0xff, 0xff, 'a'}},
      {"a tagged value", {0xc1, 0x01}},
      {"a map with a number key", {0xa1, 0x01, 0x02}},
      {"nesting one level too deep", nestedArrays(kMaxMessageDepth + 1)},
      {"nesting far too deep", nestedArrays(100000)},
      {"more bytes than a message may have", oversized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeMessage(c.bytes).has_value());
  }
}

// Catches limits so tight that real messages no longer pass.
TEST(XPCWireFormatTest, RoundTripsMessagesWithinTheLimits) {
  const XPCObject request = {{"id", 7},
                             {"selector", "removePaths:withReply:"},
                             {"arguments", XPCObject::array({XPCObject::array({"/a", "/b \xe2\x80\xa2", ""})})}};
  const auto packet = encodeMessage(request);
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(decodeMessage(*packet), request);
  EXPECT_TRUE(decodeMessage(nestedArrays(kMaxMessageDepth)).has_value());
}

// Catches an encoder that produces messages the receiving side must refuse.
TEST(XPCWireFormatTest, EncoderRefusesMessagesOverTheLimit) {
  const XPCObject justUnder = XPCObject::binary(std::vector<std::uint8_t>(kMaxMessageSize - 16));
  EXPECT_TRUE(encodeMessage(justUnder).has_value());
  const XPCObject over = XPCObject::array({std::string(kMaxMessageSize, 'x')});
  EXPECT_FALSE(encodeMessage(over).has_value());
}

// Catches a decoder that crashes, throws or reads out of bounds on damaged input (run under ASan/UBSan):
// every truncation of a real request, and many seeded random byte flips of it.
TEST(XPCWireFormatTest, DamagedMessagesAreRefusedOrDecodedNeverFatal) {
  const Packet valid = *encodeMessage({{"id", 1},
                                       {"selector", "removePaths:withReply:"},
                                       {"arguments", XPCObject::array({XPCObject::array({"/Users/a/.npm", "/tmp/x"})})}});
  for (size_t length = 0; length < valid.size(); ++length) {
    EXPECT_FALSE(decodeMessage(std::span(valid).first(length)).has_value()) << length;
  }
  std::mt19937 random(20240601);
  for (int round = 0; round < 20000; ++round) {
    Packet damaged = valid;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    (void)decodeMessage(damaged);
  }
}

}  // namespace
}  // namespace xpc
