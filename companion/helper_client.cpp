#include "companion/helper_client.h"

#include <cstdint>
#include <limits>
#include <variant>

#include "helper/service/privileged_helper_proxy.h"
#include "platform/xpc/seqpacket_transport.h"
#include "platform/xpc/xpc_wire_format.h"

namespace mossgate::companion {

namespace {

constexpr char kRemovePathsSelector[] = "removePaths:withReply:";

// Bytes of a CBOR text string or array header for `count`.
size_t cborHeaderSize(size_t count) {
  if (count < 24) return 1;
  if (count <= 0xFF) return 2;
  if (count <= 0xFFFF) return 3;
  if (count <= 0xFFFFFFFFu) return 5;
  return 9;
}

// The message with an empty path list and the largest id, with room for the
// longest array header: what a request costs before its first path.
size_t emptyRequestSize() {
  const xpc::XPCObject message = {{"id", std::numeric_limits<std::uint64_t>::max()},
                                  {"selector", kRemovePathsSelector},
                                  {"arguments", xpc::XPCObject::array({xpc::XPCObject::array()})}};
  return xpc::XPCObject::to_cbor(message).size() - 1 + cborHeaderSize(std::numeric_limits<size_t>::max());
}

void appendLines(const std::string& message, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start <= message.size()) {
    const size_t end = std::min(message.find('\n', start), message.size());
    if (end > start) lines.push_back(message.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::vector<std::string>> removalRequests(const std::vector<std::string>& paths, size_t messageLimit) {
  const size_t base = emptyRequestSize();
  std::vector<std::vector<std::string>> requests;
  size_t size = base;
  for (const std::string& path : paths) {
    const size_t cost = cborHeaderSize(path.size()) + path.size();
    if (requests.empty() || (size + cost > messageLimit && !requests.back().empty())) {
      requests.emplace_back();
      size = base;
    }
    requests.back().push_back(path);
    size += cost;
  }
  return requests;
}

HelperRemovalReply removeThroughHelper(const std::vector<std::string>& paths) {
  HelperRemovalReply result;
  const auto requests = removalRequests(paths, xpc::kMaxMessageSize);
  auto connected = xpc::XPCClientConnection::connect(kHelperMachServiceName);
  if (auto* error = std::get_if<xpc::XPCClientError>(&connected)) {
    result.success = false;
    result.error = *error;
    return result;
  }
  {
    // The connection lives only for the requests; it is closed before the caller reports.
    auto& connection = std::get<xpc::XPCClientConnection>(connected);
    PrivilegedHelperProxy helper(connection, [&result](const xpc::XPCClientError& error) { result.error = error; });
    for (const auto& request : requests) {
      ++result.requestsSent;
      helper.removePaths(request, [&result](bool success, std::optional<std::string> message,
                                            std::vector<std::string> rejected) {
        ++result.requestsAnswered;
        result.success = result.success && success;
        if (message) appendLines(*message, result.messageLines);
        result.rejected.insert(result.rejected.end(), rejected.begin(), rejected.end());
      });
      if (result.error) break;
    }
  }
  connected = xpc::XPCClientError{};  // closes the socket
  if (result.error) result.success = false;
  return result;
}

int exitStatusFor(const xpc::XPCClientError& error) {
  switch (error.kind) {
    case xpc::XPCClientError::Kind::unreachable:
      return 69;
    case xpc::XPCClientError::Kind::refused:
      return 77;
    case xpc::XPCClientError::Kind::busy:
      return 75;
    case xpc::XPCClientError::Kind::tooLarge:
    case xpc::XPCClientError::Kind::interrupted:
    case xpc::XPCClientError::Kind::protocol:
      break;
  }
  return 70;
}

std::string helperErrorText(const xpc::XPCClientError& error) {
  switch (error.kind) {
    case xpc::XPCClientError::Kind::unreachable:
      return "the helper is not installed or not running (" + error.description +
             "); install the mossgate package or start app.Mossgate.Helper.socket";
    case xpc::XPCClientError::Kind::refused:
      return "the helper refused this program (" + error.description + "); use the signed mossgatectl";
    case xpc::XPCClientError::Kind::busy:
      return "the helper is busy, try again";
    case xpc::XPCClientError::Kind::interrupted:
      return "the helper closed the connection before it answered (" + error.description + ")";
    case xpc::XPCClientError::Kind::tooLarge:
    case xpc::XPCClientError::Kind::protocol:
      break;
  }
  return "the helper's answer could not be read (" + error.description + ")";
}

bool helperReachable() {
  return xpc::connectToSocket(xpc::clientServiceSocketPath(kHelperMachServiceName)).valid();
}

}  // namespace mossgate::companion
