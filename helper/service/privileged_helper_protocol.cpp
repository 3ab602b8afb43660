#include "helper/service/privileged_helper_protocol.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/xpc/xpc_wire_format.h"

namespace mossgate {

namespace {

xpc::XPCObject removePathsReplyArguments(bool success, const std::optional<std::string>& message,
                                         const std::vector<std::string>& rejected) {
  return xpc::XPCObject::array({success, message ? xpc::XPCObject(*message) : xpc::XPCObject(nullptr), rejected});
}

// The encoded size of a reply carrying `arguments`, envelope included.
size_t replySize(const xpc::XPCObject& arguments) {
  std::vector<std::uint8_t> bytes;
  xpc::XPCObject::to_cbor({{"id", std::numeric_limits<std::uint64_t>::max()}, {"reply", arguments}}, bytes);
  return bytes.size();
}

// A reply always reaches the client. The rejected list fits whenever the
// request did (it holds some of the request's own strings), but failure lines
// and the summary repeat paths and can push the whole past one message; then
// the message is cut short, on a character boundary, and says so.
xpc::XPCObject fittedRemovePathsReply(bool success, const std::optional<std::string>& message,
                                      const std::vector<std::string>& rejected) {
  xpc::XPCObject arguments = removePathsReplyArguments(success, message, rejected);
  if (!message || replySize(arguments) <= xpc::kMaxMessageSize) return arguments;

  static constexpr std::string_view kCut = "\n\u2026 (the rest of this message is too long to send)";
  constexpr size_t kStringHeader = 9;  // the longest CBOR text-string header
  const size_t withoutMessage = replySize(removePathsReplyArguments(success, std::string(), rejected));
  const size_t room = xpc::kMaxMessageSize > withoutMessage + kStringHeader + kCut.size()
                          ? xpc::kMaxMessageSize - withoutMessage - kStringHeader - kCut.size()
                          : 0;
  size_t keep = std::min(room, message->size());
  while (keep > 0 && (static_cast<unsigned char>((*message)[keep]) & 0xC0) == 0x80) --keep;
  return removePathsReplyArguments(success, message->substr(0, keep) + std::string(kCut), rejected);
}

// removePaths:withReply: takes one array of strings. A request that holds
// anything else is refused as a whole, before any path is looked at: the
// reply says why, and lists the strings it did hold as refused.
void invokeRemovePaths(foundation::NSObject& exported, const xpc::XPCObject& arguments, const xpc::XPCReply& reply) {
  auto& helper = dynamic_cast<PrivilegedHelperProtocol&>(exported);
  if (arguments.size() != 1 || !arguments[0].is_array()) {
    reply(removePathsReplyArguments(false, "The request was refused: it must hold one list of path strings.", {}));
    return;
  }
  std::vector<std::string> paths;
  std::optional<size_t> notAString;
  for (size_t i = 0; i < arguments[0].size(); ++i) {
    const xpc::XPCObject& path = arguments[0][i];
    if (path.is_string()) {
      paths.push_back(path.get<std::string>());
    } else if (!notAString) {
      notAString = i;
    }
  }
  if (notAString) {
    reply(removePathsReplyArguments(false,
                                    "The request was refused: item " + std::to_string(*notAString + 1) +
                                        " of the path list is not a string.",
                                    paths));
    return;
  }
  helper.removePaths(paths, [&reply](bool success, std::optional<std::string> message,
                                     std::vector<std::string> rejected) {
    reply(fittedRemovePathsReply(success, message, rejected));
  });
}

// pingWithReply: takes nothing; a ping with arguments gets no reply, which
// ends its connection.
void invokePing(foundation::NSObject& exported, const xpc::XPCObject& arguments, const xpc::XPCReply& reply) {
  auto& helper = dynamic_cast<PrivilegedHelperProtocol&>(exported);
  if (!arguments.empty()) return;
  helper.pingWithReply([&reply](std::string version) { reply(xpc::XPCObject::array({std::move(version)})); });
}

}  // namespace

}  // namespace mossgate

std::vector<xpc::XPCMethod> xpc::XPCProtocolDescription<mossgate::PrivilegedHelperProtocol>::methods() {
  return {
      {mossgate::kRemovePathsSelector, mossgate::invokeRemovePaths},
      {mossgate::kPingSelector, mossgate::invokePing},
  };
}
