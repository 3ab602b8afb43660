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

Problem malformedReply() {
  return {.description = "the helper's reply does not have the expected form", .kind = Problem::Kind::helperMalformed};
}

}  // namespace

Problem helperProblem(const xpc::XPCClientError& error) {
  const Problem::Kind kind = [&] {
    switch (error.kind) {
      case xpc::XPCClientError::Kind::unreachable:
        return Problem::Kind::helperUnreachable;
      case xpc::XPCClientError::Kind::refused:
        return Problem::Kind::helperRefused;
      case xpc::XPCClientError::Kind::busy:
        return Problem::Kind::helperBusy;
      case xpc::XPCClientError::Kind::tooLarge:
        return Problem::Kind::helperTooLarge;
      case xpc::XPCClientError::Kind::interrupted:
        return Problem::Kind::helperInterrupted;
      case xpc::XPCClientError::Kind::protocol:
        break;
    }
    return Problem::Kind::helperMalformed;
  }();
  return {.description = error.description, .kind = kind};
}

void PrivilegedHelperProxy::removePaths(const std::vector<std::string>& paths, const RemovePathsReply& withReply) {
  auto answer = connection_.sendMessage(kRemovePathsSelector, xpc::XPCObject::array({paths}));
  if (auto* error = std::get_if<xpc::XPCClientError>(&answer)) return errorHandler_(helperProblem(*error));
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
  if (auto* error = std::get_if<xpc::XPCClientError>(&answer)) return errorHandler_(helperProblem(*error));
  const auto& values = std::get<xpc::XPCObject>(answer);
  if (values.size() != 1 || !values[0].is_string()) return errorHandler_(malformedReply());
  withReply(values[0].get<std::string>());
}

}  // namespace mossgate
