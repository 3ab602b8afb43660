// ping and remove: the companion app's calls to the privileged helper.
//
// Exit status: 0 when the helper's reply arrived, whatever it says; 2 for a
// usage error; 69 when the helper cannot be reached; 77 when it refused this
// client; 70 when the connection broke or the reply was malformed.

#include <cstdio>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "helper/service/privileged_helper_protocol.h"
#include "tools/mossgatectl/commands.h"

namespace mossgatectl {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitUnavailable = 69;
constexpr int kExitSoftware = 70;
constexpr int kExitNoPermission = 77;

int failure(const xpc::XPCClientError& error) {
  std::fprintf(stderr, "mossgatectl: %s\n", error.description.c_str());
  switch (error.kind) {
    case xpc::XPCClientError::Kind::unreachable:
      return kExitUnavailable;
    case xpc::XPCClientError::Kind::refused:
      return kExitNoPermission;
    case xpc::XPCClientError::Kind::tooLarge:
      return kExitUsage;
    case xpc::XPCClientError::Kind::interrupted:
    case xpc::XPCClientError::Kind::protocol:
      break;
  }
  return kExitSoftware;
}

// Connects and runs `call` with a proxy; returns the exit status.
template <typename Call>
int withHelper(Call call) {
  auto connected = xpc::XPCClientConnection::connect(mossgate::kHelperMachServiceName);
  if (auto* error = std::get_if<xpc::XPCClientError>(&connected)) return failure(*error);
  auto& connection = std::get<xpc::XPCClientConnection>(connected);
  int status = 0;
  mossgate::PrivilegedHelperProxy helper(connection, [&](const xpc::XPCClientError& error) { status = failure(error); });
  call(helper);
  return status;
}

void printForPerson(bool success, const std::optional<std::string>& message, const std::vector<std::string>& rejected) {
  std::printf("success: %s\n", success ? "yes" : "no");
  if (message) {
    std::printf("message:\n");
    size_t start = 0;
    while (start <= message->size()) {
      const size_t end = std::min(message->find('\n', start), message->size());
      std::printf("  %s\n", message->substr(start, end - start).c_str());
      start = end + 1;
    }
  }
  std::printf("rejected: %zu\n", rejected.size());
  for (const std::string& path : rejected) std::printf("  %s\n", path.c_str());
}

void printJson(bool success, const std::optional<std::string>& message, const std::vector<std::string>& rejected) {
  const nlohmann::ordered_json reply = {{"success", success},
                                {"message", message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr)},
                                {"rejected", rejected}};
  // Paths need not be UTF-8; such bytes print as U+FFFD rather than failing.
  std::printf("%s\n", reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

int runPing(const Arguments& arguments) {
  if (!arguments.empty()) {
    std::fputs("usage: mossgatectl ping\n", stderr);
    return kExitUsage;
  }
  return withHelper([](mossgate::PrivilegedHelperProtocol& helper) {
    helper.pingWithReply([](const std::string& version) { std::printf("%s\n", version.c_str()); });
  });
}

int runRemove(const Arguments& arguments) {
  bool json = false;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument == "--json" && paths.empty() && !json) {
      json = true;
    } else {
      paths.push_back(argument);
    }
  }
  return withHelper([&](mossgate::PrivilegedHelperProtocol& helper) {
    helper.removePaths(paths, [json](bool success, std::optional<std::string> message,
                                     std::vector<std::string> rejected) {
      (json ? printJson : printForPerson)(success, message, rejected);
    });
  });
}

}  // namespace mossgatectl
