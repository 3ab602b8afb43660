#include "helper/service/privileged_helper_proxy.h"

namespace mossgate {

namespace {

bool isStringArray(const xpc::XPCObject& value) {
  if (!value.is_array()) return false;
  for (const xpc::XPCObject& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

xpc::XPCClientError malformedReply() {
  return {xpc::XPCClientError::Kind::protocol, "the helper's reply does not have the expected form"};
}

}  // namespace

void PrivilegedHelperProxy::removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) {
  auto answer = connection_.sendMessage(kRemovePathsSelector, xpc::XPCObject::array({paths}));
  if (auto* error = std::get_if<xpc::XPCClientError>(&answer)) return errorHandler_(*error);
  const auto& values = std::get<xpc::XPCObject>(answer);
  if (values.size() != 3 || !values[0].is_boolean() || !(values[1].is_string() || values[1].is_null()) ||
      !isStringArray(values[2]))
    return errorHandler_(malformedReply());
  std::optional<std::string> message;
  if (values[1].is_string()) message = values[1].get<std::string>();
  withReply(values[0].get<bool>(), std::move(message), values[2].get<std::vector<std::string>>());
}

void PrivilegedHelperProxy::pingWithReply(const PingReply& withReply) {
  auto answer = connection_.sendMessage(kPingSelector, xpc::XPCObject::array());
  if (auto* error = std::get_if<xpc::XPCClientError>(&answer)) return errorHandler_(*error);
  const auto& values = std::get<xpc::XPCObject>(answer);
  if (values.size() != 1 || !values[0].is_string()) return errorHandler_(malformedReply());
  withReply(values[0].get<std::string>());
}

}  // namespace mossgate
