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
  // Counts up to 23 fit in the first byte; larger ones follow it in 1, 2, 4 or 8 bytes, so 300
  // takes 3 in all.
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
  // The 1 taken off is the header of the empty path list, replaced by the longest one, so the
  // estimate holds for any number of paths.
  return xpc::XPCObject::to_cbor(message).size() - 1 + cborHeaderSize(std::numeric_limits<size_t>::max());
}

// Splits at newlines and drops empty lines: "a\n\nb\n" adds "a" and "b". The min turns "not found"
// into the message's end, and the step past it ends the loop.
void appendLines(const std::string& message, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start <= message.size()) {
    const size_t end = std::min(message.find('\n', start), message.size());
    if (end > start) lines.push_back(message.substr(start, end - start));
    start = end + 1;
  }
}

// Requests are split to fit a message, so a helper that finds one too large
// has not read it as sent: to a person, its answer could not be read.
Problem asked(Problem problem) {
  if (problem.kind == Problem::Kind::helperTooLarge) problem.kind = Problem::Kind::helperMalformed;
  return problem;
}

Problem askedProblem(const xpc::XPCClientError& error) { return asked(helperProblem(error)); }

}  // namespace

std::vector<std::vector<std::string>> removalRequests(const std::vector<std::string>& paths, size_t messageLimit) {
  const size_t base = emptyRequestSize();
  std::vector<std::vector<std::string>> requests;
  size_t size = base;
  for (const std::string& path : paths) {
    const size_t cost = cborHeaderSize(path.size()) + path.size();
    // With a base of 100, a limit of 150 and paths costing 30 each, the second path would reach
    // 160 and so opens a new request. A path too large for the limit still gets a request of its
    // own.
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
    result.asked = askedProblem(*error);
    return result;
  }
  {
    // The connection lives only for the requests; it is closed before the caller reports.
    auto& connection = std::get<xpc::XPCClientConnection>(connected);
    PrivilegedHelperProxy helper(connection, [&result](const Problem& problem) { result.asked = asked(problem); });
    for (const auto& request : requests) {
      ++result.requestsSent;
      helper.removePaths(request, [&result](bool success, std::optional<std::string> message,
                                            std::vector<std::string> rejected) {
        ++result.requestsAnswered;
        result.success = result.success && success;
        if (message) appendLines(*message, result.messageLines);
        result.rejected.insert(result.rejected.end(), rejected.begin(), rejected.end());
      });
      if (!result.asked.ok()) break;
    }
  }
  connected = xpc::XPCClientError{};  // closes the socket
  if (!result.asked.ok()) result.success = false;
  return result;
}

std::string helperErrorText(const Problem& problem) {
  switch (problem.kind) {
    case Problem::Kind::helperUnreachable:
      return "the helper is not installed or not running (" + problem.description +
             "); install the mossgate package or start app.Mossgate.Helper.socket";
    case Problem::Kind::helperRefused:
      return "the helper refused this program (" + problem.description + "); use the signed mossgatectl";
    case Problem::Kind::helperBusy:
      return "the helper is busy, try again";
    case Problem::Kind::helperInterrupted:
      return "the helper closed the connection before it answered (" + problem.description + ")";
    default:
      break;
  }
  return "the helper's answer could not be read (" + problem.description + ")";
}

// Connects without sending a request, so true does not mean the helper would accept one.
bool helperReachable() {
  return xpc::connectToSocket(xpc::clientServiceSocketPath(kHelperMachServiceName)).valid();
}

}  // namespace mossgate::companion
