/*
 * Keeps a reply's arguments in a slot shared by its copies, and finds exported methods by
 * selector.
 */
#include "platform/xpc/ns_xpc_interface.h"

#include <mutex>

namespace xpc {

struct XPCReply::Slot {
  std::once_flag once;
  bool sent = false;
  XPCObject arguments;
};

XPCReply::XPCReply() : slot_(std::make_shared<Slot>()) {}

void XPCReply::operator()(XPCObject replyArguments) const {
  std::call_once(slot_->once, [&] {
    slot_->arguments = std::move(replyArguments);
    slot_->sent = true;
  });
}

bool XPCReply::sent() const { return slot_->sent; }

const XPCObject& XPCReply::arguments() const { return slot_->arguments; }

const XPCMethod* NSXPCInterface::method(std::string_view selector) const {
  // The first match wins if a selector is listed twice; the pointer refers into methods_, so it
  // lasts only as long as this interface.
  for (const XPCMethod& candidate : methods_) {
    if (candidate.selector == selector) return &candidate;
  }
  return nullptr;
}

}  // namespace xpc
