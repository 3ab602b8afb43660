#pragma once

// Stand-in for NSXPCInterface: the table of what a connection's exported
// object may be asked. Each method names its selector and an invoker that
// checks and converts the arguments, calls the exported object, and hands
// the reply values to the XPCReply. A protocol describes itself by
// specialising XPCProtocolDescription next to its declaration.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_object.h"
#include "platform/xpc/xpc_wire_format.h"

namespace xpc {

// The reply block of one message. The first call counts; later calls are
// ignored, so a reply can never be sent twice. Copies share one slot.
class XPCReply {
 public:
  XPCReply();
  void operator()(XPCObject replyArguments) const;
  [[nodiscard]] bool sent() const;
  // The reply arguments, once sent.
  [[nodiscard]] const XPCObject& arguments() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

struct XPCMethod {
  std::string selector;
  // Called for each message naming `selector`; must call `reply` before it returns.
  std::function<void(foundation::NSObject& exportedObject, const XPCObject& arguments, const XPCReply& reply)> invoke;
};

template <typename Protocol>
struct XPCProtocolDescription;  // static std::vector<XPCMethod> methods();

class NSXPCInterface {
 public:
  explicit NSXPCInterface(std::vector<XPCMethod> methods) : methods_(std::move(methods)) {}

  template <typename Protocol>
  [[nodiscard]] static std::shared_ptr<NSXPCInterface> interfaceWithProtocol() {
    return std::make_shared<NSXPCInterface>(XPCProtocolDescription<Protocol>::methods());
  }

  // nullptr for a selector that the protocol does not have.
  [[nodiscard]] const XPCMethod* method(std::string_view selector) const;

 private:
  std::vector<XPCMethod> methods_;
};

}  // namespace xpc
